#include "platform/utf8_display.h"

namespace heathmoor {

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
    // Length and the allowed range of the second byte, which rules out
    // overlong forms, surrogates and values above U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // An invalid sequence is replaced by one U+FFFD per maximal prefix of a
    // valid sequence, the usual way of decoders.
    if (surrogates == Surrogates::one_replacement && lead == 0xED && i + 2 < size &&
        bytes[i + 1] >= 0xA0 && bytes[i + 1] <= 0xBF && (bytes[i + 2] & 0xC0) == 0x80) {
      text += kReplacement;
      i += 3;
      continue;
    }
    if (length == 0) {  // a byte that cannot begin a sequence
      text += kReplacement;
      ++i;
      continue;
    }
    size_t valid = 1;
    while (valid < length && i + valid < size) {
      const unsigned char next = bytes[i + valid];
      const unsigned char min = valid == 1 ? low : 0x80;
      const unsigned char max = valid == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      ++valid;
    }
    if (valid == length) {
      text.append(native.substr(i, length));
      i += length;
    } else {
      text += kReplacement;
      i += valid;
    }
  }
  return text;
}

}  // namespace heathmoor
