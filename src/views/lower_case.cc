#include "views/lower_case.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/unicode_case.h"

namespace heathmoor {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string lower_case(std::string_view text) {
  std::string out;
  full_lower_case(text, out);
  return out;
}

void lower_case_name(std::string_view native, std::string& out) {
  if (is_ascii(native)) {
    // ASCII letters have no context-dependent or multi-character mapping.
    out.resize(native.size());
    for (size_t i = 0; i < native.size(); ++i) out[i] = ascii_lower(native[i]);
    return;
  }
  full_lower_case(display_form(native), out);
}

bool lower_case_contains(std::string_view native, std::string_view lowered, std::string& buffer) {
  if (!is_ascii(native)) {
    lower_case_name(native, buffer);
    return buffer.find(lowered) != std::string::npos;
  }
  // An ASCII name lower-cases to ASCII, so it holds no other character.
  if (lowered.size() > native.size() || !is_ascii(lowered)) return false;
  for (size_t start = 0; start + lowered.size() <= native.size(); ++start) {
    size_t i = 0;
    while (i < lowered.size() && ascii_lower(native[start + i]) == lowered[i]) ++i;
    if (i == lowered.size()) return true;
  }
  return false;
}

bool lower_case_equals(std::string_view native, std::string_view lowered, std::string& buffer) {
  if (!is_ascii(native)) {
    lower_case_name(native, buffer);
    return buffer == lowered;
  }
  if (native.size() != lowered.size()) return false;
  for (size_t i = 0; i < native.size(); ++i) {
    if (ascii_lower(native[i]) != lowered[i]) return false;
  }
  return true;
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
