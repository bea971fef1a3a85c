#include "views/lower_case.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

// Runs on every system: Linux asks ICU, Windows its table derived from ICU,
// and both must agree on the cases where a simple mapping goes wrong.
TEST(LowerCase, TheFullMappingWithFinalSigmaOnEverySystem) {
  struct Row {
    const char* label;
    const char* text;
    const char* lowered;
  };
  const Row rows[] = {
      {"ascii", "Report.TXT", "report.txt"},
      {"dotted capital I becomes two characters", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"capital sharp s", "STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F" "e"},
      {"sigma ending a word", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 1.txt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 1.txt"},
      {"sigma alone", "\xCE\xA3", "\xCF\x83"},
      {"sigma starting a word", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
      {"sigma before a digit", "\xCE\x91\xCE\xA3" "1", "\xCE\xB1\xCF\x82" "1"},
      {"an apostrophe is passed over after", "\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},
      {"a combining accent is passed over before", "\xCE\x91\xCC\x81\xCE\xA3", "\xCE\xB1\xCC\x81\xCF\x82"},
      {"kelvin and ohm signs", "\xE2\x84\xAA\xE2\x84\xA6", "k\xCF\x89"},
      {"title-case digraph", "\xC7\x85", "\xC7\x86"},
      {"roman numeral", "\xE2\x85\xAB", "\xE2\x85\xBB"},
      {"outside the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"no lower case of its own", "\xE6\x97\xA5\xE2\x82\xAC", "\xE6\x97\xA5\xE2\x82\xAC"},
  };
  for (const Row& row : rows) EXPECT_EQ(lower_case(row.text), row.lowered) << row.label;
}

}  // namespace
}  // namespace heathmoor
