/*
 * Checks Sha256 against FIPS 180-4 vectors, from the empty input up to a million 'a's, each fed
 * whole and in growing pieces, which must give the same digest.
 */
#include "duplicates/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace heathmoor {
namespace {

std::string hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    // The high nibble comes first, so byte 0xba becomes "ba".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// FIPS 180-4 test vectors, fed whole and in uneven pieces.
TEST(Sha256, KnownDigestsWhateverThePieces) {
  const std::string million(1000000, 'a');
  struct Row {
    std::string input;
    const char* digest;
  };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    Sha256 whole;
    whole.update(row.input.data(), row.input.size());
    EXPECT_EQ(hex(whole.finish()), row.digest);
    Sha256 pieces;
    // Pieces grow 1, 4, 13, 40 from offsets 0, 1, 5, 18; std::min cuts the last one short. For
    // "abc" that is "a", then "bc". Empty input makes no update at all.
    for (size_t at = 0, piece = 1; at < row.input.size(); at += piece, piece = piece * 3 + 1) {
      pieces.update(row.input.data() + at, std::min(piece, row.input.size() - at));
    }
    EXPECT_EQ(hex(pieces.finish()), row.digest);
  }
}

}  // namespace
}  // namespace heathmoor
