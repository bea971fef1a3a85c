#pragma once

#include <string>
#include <string_view>

// The display form's UTF-8 repair, shared by the systems' path rules.
namespace heathmoor {

enum class Surrogates {
  // Each byte of an encoded surrogate is an invalid sequence of its own, as
  // in any UTF-8 decoder: Linux names are bytes.
  invalid_bytes,
  // An encoded surrogate is one unpaired UTF-16 unit of a Windows name
  // (WTF-8) and is written as that unit, kEscapeMark and \uD800 to \uDFFF.
  one_unit,
};

// The character that begins each escape of the display form. No path holds
// it (the system reads a path only up to its first NUL), so a name whose own
// text reads \xFF is never taken for the escape of the byte FF.
inline constexpr char kEscapeMark = '\0';

// native as valid UTF-8, each byte of an invalid sequence written as
// kEscapeMark followed by \xHH (two upper-case hex digits). Text that is
// already valid UTF-8, display forms among them, stays as it is.
std::string utf8_display_form(std::string_view native, Surrogates surrogates);

// True when text is valid UTF-8 (no encoded surrogates): then its display
// form is the text itself, whichever the surrogate rule.
bool is_valid_utf8(std::string_view text);

// The length of the piece of text that begins at text[at] (at < size), as a
// decoder takes text apart: a valid character whole; an invalid sequence as
// the start of a valid one that it holds, at least one byte. A cut between
// two pieces never splits a character, and a name of bytes that are no
// UTF-8 still has pieces to keep.
size_t utf8_piece_length(std::string_view text, size_t at);

}  // namespace heathmoor
