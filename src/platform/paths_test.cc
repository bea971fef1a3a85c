#include "platform/paths.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(Paths, DisplayFormReplacesEachInvalidSequence) {
  struct Row {
    const char* label;
    std::string native;
    std::string shown;
  };
  const Row rows[] = {
      {"ascii", "plain.txt", "plain.txt"},
      {"valid UTF-8 stays", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\x89", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\x89"},
      {"latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"0xFF 0xFE", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut-off sequence", "cut-\xE6\x97", "cut-\xEF\xBF\xBD"},
      {"cut-off then ascii", "\xE6\x97z", "\xEF\xBF\xBDz"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) EXPECT_EQ(display_form(row.native), row.shown) << row.label;
}

}  // namespace
}  // namespace heathmoor
