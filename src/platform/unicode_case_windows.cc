// Windows has no full lower-case mapping of its own: the table is ICU's,
// written at build time by tools/make_lower_case_table.cc.

#include "platform/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace heathmoor {
namespace {

// The lower form of one character: count code points starting at kLowerPool[first]. The entries
// must be sorted by code for the lower_bound in full_lower_case.
struct LowerMapping {
  char32_t code;
  uint32_t first;  // in kLowerPool
  uint32_t count;
};
// An inclusive range of code points. in_ranges needs a table of these sorted by first, with no
// ranges overlapping.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "lower_case_table.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t code) {
  // upper_bound finds the first range that starts after code, so only the range just before it can
  // hold code. Example: with ranges 0x41–0x5A and 0x61–0x7A, code 0x50 lands on the second range,
  // the first one holds it, and the result is true. Code 0x5F lands on the same range but is above
  // 0x5A, so the result is false.
  const auto* found = std::upper_bound(std::begin(ranges), std::end(ranges), code,
                                       [](char32_t c, const CodeRange& range) { return c < range.first; });
  return found != std::begin(ranges) && code <= (found - 1)->last;
}

// What a character counts as in the final-sigma context: a character that
// is case-ignorable is passed over even when it is also cased, as ICU does.
enum class Context { ignorable, cased, other };
Context context_of(char32_t code) {
  if (in_ranges(kCaseIgnorable, code)) return Context::ignorable;
  return in_ranges(kCased, code) ? Context::cased : Context::other;
}

// Final_Sigma: a cased letter before the sigma and none after it, each
// looked for across case-ignorable characters.
bool is_final_sigma(const std::vector<char32_t>& text, size_t at) {
  bool cased_before = false;
  // i-- > 0 visits at-1 down to 0 and stops without wrapping below zero. At at == 0 it visits
  // nothing.
  for (size_t i = at; i-- > 0;) {
    const Context context = context_of(text[i]);
    if (context == Context::ignorable) continue;
    cased_before = context == Context::cased;
    break;
  }
  // A sigma at the start of the text, or one after only ignorable or uncased characters, stays
  // small: σ.
  if (!cased_before) return false;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const Context context = context_of(text[i]);
    if (context == Context::ignorable) continue;
    return context != Context::cased;
  }
  // Reaching the end after a cased letter makes the sigma final. Example: ΟΔΟΣ ends in ς, but the
  // first Σ of ΣΟ becomes σ.
  return true;
}

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> codes;
  codes.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = bytes[i];
    // The length comes from the lead byte alone, because the header's contract is valid UTF-8
    // input.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The masks keep the payload bits of the lead byte: seven, five, four or three bits.
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // The bound on i + k stops the loop at the end of the text when a sequence is cut short.
    for (size_t k = 1; k < length && i + k < text.size(); ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
    codes.push_back(code);
    i += length;
  }
  return codes;
}

// Encodes code in one to four bytes, chosen by its size. Example: 0x3C2 (ς) gives 0xC0|0x0F = CF,
// then 0x80|0x02 = 82.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

void full_lower_case(std::string_view text, std::string& out) {
  const std::vector<char32_t> codes = decode(text);
  out.clear();
  // Lower case mostly keeps the byte count, so this reserve usually avoids regrowth.
  out.reserve(text.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    const char32_t code = codes[i];
    // Capital sigma is handled before the table lookup because its lower form depends on its
    // neighbours, not on the character alone.
    if (code == kCapitalSigma) {
      append_utf8(out, is_final_sigma(codes, i) ? kFinalSigma : kSmallSigma);
      continue;
    }
    const auto* found = std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), code,
                                         [](const LowerMapping& mapping, char32_t c) { return mapping.code < c; });
    // A code point missing from the table is copied through unchanged.
    if (found == std::end(kLowerMappings) || found->code != code) {
      append_utf8(out, code);
      continue;
    }
    // One mapping may give several code points; for example, İ gives i and U+0307.
    for (uint32_t k = 0; k < found->count; ++k) append_utf8(out, kLowerPool[found->first + k]);
  }
}

}  // namespace heathmoor
