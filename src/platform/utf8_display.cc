#include "platform/utf8_display.h"

#include <algorithm>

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

// Appends the escape mark, prefix and value in `digits` upper-case hex
// digits: \xFF, \uD800.
void append_escape(std::string& text, std::string_view prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text += kEscapeMark;
  text += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string utf8_display_form(std::string_view native, Surrogates surrogates) {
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
    // An unpaired UTF-16 unit keeps its own value in sight, as a lone
    // escape: a replacement character would make every such unit alike.
    if (surrogates == Surrogates::one_unit && lead == 0xED && i + 2 < size && bytes[i + 1] >= 0xA0 &&
        bytes[i + 1] <= 0xBF && (bytes[i + 2] & 0xC0) == 0x80) {
      const unsigned unit = 0xD000u | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
      append_escape(text, "\\u", unit, 4);
      i += 3;
      continue;
    }
    const Sequence sequence = sequence_at(bytes, i, size);
    if (sequence.length != 0 && sequence.valid == sequence.length) {
      text.append(native.substr(i, sequence.length));
      i += sequence.length;
      continue;
    }
    // Each byte of an invalid sequence is written out, so two names that
    // differ only in such bytes never look the same (a replacement
    // character would make FF FE and FE FF one name).
    const size_t invalid = std::max<size_t>(sequence.valid, 1);
    for (size_t end = i + invalid; i < end; ++i) append_escape(text, "\\x", bytes[i], 2);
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
