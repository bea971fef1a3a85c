#include "views/lower_case.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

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

// Names are folded byte by byte while they are ASCII and by the full mapping
// otherwise; both must give what the full mapping gives for the display form
// of the whole name, wherever in the name the non-ASCII letter stands.
TEST(LowerCase, NamesFoldAsTheirDisplayFormDoesUnderTheFullMapping) {
  struct Row {
    const char* label;
    std::string name;
    std::string search;
    bool found;
  };
  using namespace std::string_literals;
  const Row rows[] = {
      {"ascii, longer than a word", "Quarterly REPORT-2024.xlsx", "report-2024", true},
      {"ascii neighbours of the capitals", "@AZ[`az{", "@az[`az{", true},
      {"ascii text is not found in other letters", "Quarterly REPORT.xlsx", "reports", false},
      {"dotted capital I past the first word", "Annual-report-\xC4\xB0stanbul", "i\xCC\x87stanbul", true},
      {"dotted capital I gives an ascii i", "Annual-report-\xC4\xB0", "report-i", true},
      {"capital sharp s", "ABCDEFGH STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F" "e", true},
      {"final sigma after a long ascii run", "notes-2024 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 1.txt",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 ", true},
      {"no medial sigma at a word end", "notes-2024 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 1.txt",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83 ", false},
      {"a medial sigma before a dot and a letter", "notes-2024 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.txt",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.", true},
      {"kelvin sign lower-cases to an ascii k", "\xE2\x84\xAA" "EYS-backup.tar", "keys", true},
      {"a letter beyond ascii in the ninth byte", "ABCDEFGH\xC3\x89T\xC3\x89.txt", "h\xC3\xA9t\xC3\xA9", true},
      {"a byte that is not UTF-8, written out", "REPORT\xFF.TXT", "report\0\\xff.txt"s, true},
      {"its escape typed is other text", "REPORT\xFF.TXT", "report\\xff.txt", false},
      {"a sequence cut short", "REPORT\xE2\x84.TXT", "report\0\\xe2\0\\x84.txt"s, true},
      {"an encoded surrogate", "REPORT-\xED\xA0\x80-X", "report-\0\\"s, true},
      {"invalid bytes never match themselves", "REPORT\xFF.TXT", "\xFF", false},
  };
  std::string buffer;
  for (const Row& row : rows) {
    const std::string expected = lower_case(display_form(row.name));
    lower_case_name(row.name, buffer);
    EXPECT_EQ(buffer, expected) << row.label;
    EXPECT_EQ(lower_case_contains(row.name, row.search, buffer), row.found) << row.label;
    EXPECT_EQ(row.found, expected.find(row.search) != std::string::npos) << row.label;
    EXPECT_TRUE(lower_case_equals(row.name, expected, buffer)) << row.label;
  }

  // Every ASCII byte in every place of a name longer than two words.
  for (size_t at = 0; at < 19; ++at) {
    for (int byte = 1; byte < 0x80; ++byte) {
      std::string name = "Mixed-Case-Name.TXT";
      name[at] = static_cast<char>(byte);
      lower_case_name(name, buffer);
      EXPECT_EQ(buffer, lower_case(name)) << "byte " << byte << " at " << at;
    }
  }
}

}  // namespace
}  // namespace heathmoor
