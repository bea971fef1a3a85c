#include "platform/paths.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(Paths, DisplayFormWritesEachByteOfAnInvalidSequence) {
  struct Row {
    const char* label;
    std::string native;
    std::string shown;
  };
  const Row rows[] = {
      {"ascii", "plain.txt", "plain.txt"},
      {"valid UTF-8 stays", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\x89", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\x89"},
      {"controls stay for the page to show", "a\nb\tc", "a\nb\tc"},
      {"latin-1 byte", "caf\xE9", "caf\\xE9"},
      {"lone continuation", "a\x80z", "a\\x80z"},
      {"0xFF 0xFE", "\xFF\xFE", "\\xFF\\xFE"},
      {"0xFE 0xFF, not the same name", "\xFE\xFF", "\\xFE\\xFF"},
      {"cut-off sequence", "cut-\xE6\x97", "cut-\\xE6\\x97"},
      {"cut-off then ascii", "\xE6\x97z", "\\xE6\\x97z"},
      {"cut-off then a valid sequence", "\xE6\xC3\xA9", "\\xE6\xC3\xA9"},
      {"overlong", "\xC0\xAF", "\\xC0\\xAF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const Row& row : rows) EXPECT_EQ(display_form(row.native), row.shown) << row.label;
}

}  // namespace
}  // namespace heathmoor
