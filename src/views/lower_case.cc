#include "views/lower_case.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/paths.h"
#include "platform/unicode_case.h"
#include "platform/utf8_display.h"

namespace heathmoor {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Folds ASCII capitals of native into out, eight bytes at a time (in one
// 64-bit word, each byte tested on its own); false, with out unfinished,
// when a byte lies beyond ASCII.
bool fold_ascii(std::string_view native, char* out) {
  const char* in = native.data();
  size_t left = native.size();
  for (; left >= 8; left -= 8, in += 8, out += 8) {
    uint64_t word;
    std::memcpy(&word, in, 8);
    if (word & kHighBits) return false;
    // With every byte below 0x80, adding to a byte never carries into the
    // next: the high bit of each sum says whether the byte is at least 'A',
    // or beyond 'Z'.
    const uint64_t at_least_a = word + (0x80 - 'A') * kEveryByte;
    const uint64_t beyond_z = word + (0x80 - 'Z' - 1) * kEveryByte;
    const uint64_t capitals = (at_least_a ^ beyond_z) & kHighBits;
    word |= capitals >> 2;  // 0x80 >> 2 is the case bit 0x20
    std::memcpy(out, &word, 8);
  }
  unsigned char seen = 0;
  for (size_t i = 0; i < left; ++i) {
    seen |= static_cast<unsigned char>(in[i]);
    out[i] = ascii_lower(in[i]);
  }
  return seen < 0x80;
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  full_lower_case(text, out);
  return out;
}

void lower_case_name(std::string_view native, std::string& out) {
  // Most names are ASCII, whose letters have no context-dependent or
  // multi-character mapping: they fold byte by byte, and only other names
  // need the full mapping.
  out.resize(native.size());
  if (fold_ascii(native, out.data())) return;
  // Valid UTF-8 is its own display form, which spares a copy of the name.
  if (is_valid_utf8(native)) {
    full_lower_case(native, out);
  } else {
    full_lower_case(display_form(native), out);
  }
}

bool lower_case_contains(std::string_view native, std::string_view lowered, std::string& buffer) {
  lower_case_name(native, buffer);
  return std::string_view(buffer).find(lowered) != std::string_view::npos;
}

bool lower_case_equals(std::string_view native, std::string_view lowered, std::string& buffer) {
  lower_case_name(native, buffer);
  return buffer == lowered;
}

int compare_lower_case_names(std::string_view a, std::string_view b) {
  // Most names are ASCII: compare byte by byte until the first non-ASCII
  // byte, and lower-case whole names only from there (a final sigma depends
  // on the letters before it).
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) {
      std::string lower_a, lower_b;
      lower_case_name(a, lower_a);
      lower_case_name(b, lower_b);
      return lower_a.compare(lower_b);
    }
    const char lx = ascii_lower(static_cast<char>(x));
    const char ly = ascii_lower(static_cast<char>(y));
    if (lx != ly) return static_cast<unsigned char>(lx) < static_cast<unsigned char>(ly) ? -1 : 1;
  }
  // The lower-case form of a non-empty rest is never empty.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace heathmoor
