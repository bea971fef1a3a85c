#include "platform/utf8_display.h"

namespace heathmoor {
namespace {

// The multi-byte sequence that begins at bytes[i] (a byte of 0x80 or above):
// the length its lead byte calls for (0 when it cannot lead one) and how
// many of its bytes are valid.
struct Sequence {
  size_t length = 0;
  size_t valid = 0;
};

Sequence sequence_at(const unsigned char* bytes, size_t i, size_t size) {
  const unsigned char lead = bytes[i];
  // Length and the allowed range of the second byte, which rules out
  // overlong forms, surrogates and values above U+10FFFF.
  Sequence sequence;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    sequence.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    sequence.length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    sequence.length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (sequence.length == 0) return sequence;
  sequence.valid = 1;
  while (sequence.valid < sequence.length && i + sequence.valid < size) {
    const unsigned char next = bytes[i + sequence.valid];
    const unsigned char min = sequence.valid == 1 ? low : 0x80;
    const unsigned char max = sequence.valid == 1 ? high : 0xBF;
    if (next < min || next > max) break;
    ++sequence.valid;
  }
  return sequence;
}

}  // namespace

std::string utf8_display_form(std::string_view native, Surrogates surrogates) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(native.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(native.data());
  const size_t size = native.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++i;
      continue;
    }
    // An invalid sequence is replaced by one U+FFFD per maximal prefix of a
    // valid sequence, the usual way of decoders.
    if (surrogates == Surrogates::one_replacement && lead == 0xED && i + 2 < size &&
        bytes[i + 1] >= 0xA0 && bytes[i + 1] <= 0xBF && (bytes[i + 2] & 0xC0) == 0x80) {
      text += kReplacement;
      i += 3;
      continue;
    }
    const Sequence sequence = sequence_at(bytes, i, size);
    if (sequence.length == 0) {  // a byte that cannot begin a sequence
      text += kReplacement;
      ++i;
    } else if (sequence.valid == sequence.length) {
      text.append(native.substr(i, sequence.length));
      i += sequence.length;
    } else {
      text += kReplacement;
      i += sequence.valid;
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence sequence = sequence_at(bytes, i, text.size());
    if (sequence.length == 0 || sequence.valid != sequence.length) return false;
    i += sequence.length;
  }
  return true;
}

size_t utf8_piece_length(std::string_view text, size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (bytes[at] < 0x80) return 1;
  const Sequence sequence = sequence_at(bytes, at, text.size());
  return sequence.valid == 0 ? 1 : sequence.valid;
}

}  // namespace heathmoor
