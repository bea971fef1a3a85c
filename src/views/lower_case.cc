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

std::string_view NameSortForms::form_of(std::string_view native) {
  const bool ascii =
      std::all_of(native.begin(), native.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return native;
  lower_case_name(native, lowering_);
  const size_t size = lowering_.size();
  if (size > static_cast<size_t>(end_ - free_)) {
    const size_t block = std::max<size_t>(size, 64 * 1024);
    free_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(block)).get();
    end_ = free_ + block;
  }
  std::memcpy(free_, lowering_.data(), size);
  const std::string_view form(free_, size);
  free_ += size;
  return form;
}

int compare_sort_forms(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char x = ascii_lower(a[i]);
    const char y = ascii_lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace heathmoor
