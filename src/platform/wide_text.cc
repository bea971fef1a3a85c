/*
 * Converts between the program's WTF-8 text and the UTF-16 strings of Windows. to_wide decodes
 * each sequence and splits a code point above U+FFFF into a surrogate pair. from_wide joins a high
 * surrogate and a following low surrogate into one code point, and writes an unpaired surrogate in
 * its own three-byte form. As a result, a name read from the system and passed back through
 * to_wide gives the same units again.
 */
#include "platform/wide_text.h"

namespace heathmoor {

std::wstring to_wide(std::string_view wtf8) {
  std::wstring wide;
  wide.reserve(wtf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(wtf8.data());
  const size_t size = wtf8.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    // A stray continuation byte (0x80–0xBF) gets length 0 and is counted as invalid.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // A sequence cut off by the end of the text is invalid, and each of its bytes becomes U+FFFD.
    bool valid = length != 0 && i + length <= size;
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (!valid || code > 0x10FFFF) {
      // Text that is not WTF-8 cannot have come from a name: one
      // replacement character per byte keeps the rest readable.
      wide += L'\uFFFD';
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600. 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF
    // = 0x200 gives DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<wchar_t>(0xD800 + (code >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

std::string from_wide(std::wstring_view utf16) {
  std::string text;
  text.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = static_cast<char16_t>(utf16[i]);
    // A high surrogate joins only with a low surrogate right after it. Otherwise it falls through
    // alone and is written as three bytes; for example, D800 becomes ED A0 80.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size()) {
      const char32_t low = static_cast<char16_t>(utf16[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

}  // namespace heathmoor
