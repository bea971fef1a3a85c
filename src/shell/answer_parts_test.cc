/*
 * Exercises AnswerParts through hold and take only: cuts never split a UTF-8 character at any
 * offset, the parts rejoin into the held text, each part is given once, and answers held together
 * stay apart.
 */
#include "shell/answer_parts.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

// A JSON-like text of a few parts whose two-, three- and four-byte characters
// fall across every cut.
std::string text_across_cuts() {
  std::string text;
  const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // Grows past 2 * kPartBytes + 100 bytes, so part_ends cuts twice and makes three parts.
  for (std::size_t i = 0; text.size() < 2 * AnswerParts::kPartBytes + 100; ++i) {
    text += "{\"name\":\"" + characters[i % 3] + "\"},";
  }
  return text;
}

TEST(AnswerParts, PartsEndBetweenCharactersAndGoTogetherIntoTheWholeOnce) {
  // Leading spaces of 0 to 3 bytes shift every cut to another byte within a character; at most 3
  // continuation bytes are skipped, hence the bound of kPartBytes + 3.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    AnswerParts parts;
    const std::string whole = std::string(shift, ' ') + text_across_cuts();
    const AnswerParts::Held held = parts.hold(whole);
    ASSERT_EQ(held.parts, 3u);
    std::string joined;
    for (std::size_t part = 0; part < held.parts; ++part) {
      std::optional<std::string> text = parts.take(held.answer, part);
      ASSERT_TRUE(text) << part;
      EXPECT_LE(text->size(), AnswerParts::kPartBytes + 3);
      EXPECT_NE(static_cast<unsigned char>(text->front()) & 0xC0, 0x80) << "part " << part << " shift " << shift;
      EXPECT_FALSE(parts.take(held.answer, part)) << "each part is given once";
      joined += *text;
    }
    EXPECT_EQ(joined, whole);
    EXPECT_FALSE(parts.take(held.answer, 0)) << "the answer is let go with its last part";
  }
}

TEST(AnswerParts, AnswersAreKeptApartAndOnlyHeldPartsAreGiven) {
  AnswerParts parts;
  const std::string first(AnswerParts::kPartBytes + 1, 'a');
  const std::string second(AnswerParts::kPartBytes + 1, 'b');
  const AnswerParts::Held one = parts.hold(first);
  const AnswerParts::Held two = parts.hold(second);
  EXPECT_NE(one.answer, two.answer);
  // kPartBytes + 1 bytes give two parts, the second one byte long, and they can be taken in either
  // order.
  EXPECT_EQ(parts.take(two.answer, 1), "b");
  EXPECT_EQ(parts.take(one.answer, 1), "a");
  // A part past the end is refused without marking anything taken.
  EXPECT_FALSE(parts.take(one.answer, 2));
  EXPECT_FALSE(parts.take(two.answer + 1, 0));
  EXPECT_EQ(parts.take(one.answer, 0), std::string(AnswerParts::kPartBytes, 'a'));
}

}  // namespace
}  // namespace heathmoor
