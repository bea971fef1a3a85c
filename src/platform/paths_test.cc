#include "platform/paths.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

using namespace std::string_literals;

// Each escape begins with a NUL, which no path holds: a name whose own text
// reads \xFF or \n stays as it is, and is never taken for the escape.
TEST(Paths, DisplayFormMarksEachByteOfAnInvalidSequence) {
  struct Row {
    const char* label;
    std::string native;
    std::string shown;
  };
  const Row rows[] = {
      {"ascii", "plain.txt", "plain.txt"},
      {"valid UTF-8 stays", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\x89", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\x89"},
      {"controls stay for the page to show", "a\nb\tc", "a\nb\tc"},
      {"latin-1 byte", "caf\xE9", "caf\0\\xE9"s},
      {"a name's own \\xE9 text", "caf\\xE9", "caf\\xE9"},
      {"a name's own marked text is no byte either", "bad\\xFF\\uD800", "bad\\xFF\\uD800"},
      {"lone continuation", "a\x80z", "a\0\\x80z"s},
      {"0xFF 0xFE", "\xFF\xFE", "\0\\xFF\0\\xFE"s},
      {"0xFE 0xFF, not the same name", "\xFE\xFF", "\0\\xFE\0\\xFF"s},
      {"cut-off sequence", "cut-\xE6\x97", "cut-\0\\xE6\0\\x97"s},
      {"cut-off then ascii", "\xE6\x97z", "\0\\xE6\0\\x97z"s},
      {"cut-off then a valid sequence", "\xE6\xC3\xA9", "\0\\xE6\xC3\xA9"s},
      {"overlong", "\xC0\xAF", "\0\\xC0\0\\xAF"s},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\0\\xF4\0\\x90\0\\x80\0\\x80"s},
      {"a Windows path keeps its backslashes", "C:\\Users\\x\\caf\xE9", "C:\\Users\\x\\caf\0\\xE9"s},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(display_form(row.native), row.shown) << row.label;
    // The error texts that embed a display form go through it once more.
    EXPECT_EQ(display_form(row.shown), row.shown) << row.label << ", a second time";
  }
}

}  // namespace
}  // namespace heathmoor
