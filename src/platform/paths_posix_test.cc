/*
 * Checks the POSIX path rules through tables of rows, and each failure prints the input it came
 * from.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(Paths, ParentsAreTakenByComponents) {
  struct Row {
    const char* path;
    std::optional<std::string> parent;
  };
  // A trailing ".." is a name like any other, so "/a/b/.." has the parent "/a/b". "//" is the root
  // and has no parent.
  const Row rows[] = {
      {"/", std::nullopt},          {"//", std::nullopt},       {"/a", "/"},
      {"/a/b", "/a"},               {"/a/b/", "/a"},            {"/a//b", "/a"},
      {"/a/./b/.", "/a"},           {"/a/b/..", "/a/b"},        {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parent_path(row.path), row.parent) << row.path;
}

TEST(Paths, NormalFormAndPathsThatNameNothing) {
  const std::pair<const char*, const char*> rows[] = {
      {"/a/b", "/a/b"},   {"/a/b/", "/a/b"}, {"/a/b/.", "/a/b"}, {"//a//./b//", "/a/b"},
      {"/a/b/..", "/a/b/.."}, {"/", "/"},     {"/./", "/"},      {"a/./", "a"},
      {"./", "."},        {"", ""},
  };
  for (const auto& [path, normal] : rows) EXPECT_EQ(normal_form(path), normal) << path;
  // The length 5 keeps the NUL inside the string; a plain literal would stop at it and only test
  // "/a".
  EXPECT_TRUE(names_nothing(std::string("/a\0/b", 5)));
  EXPECT_FALSE(names_nothing("/a/b"));
}

TEST(Paths, BelowAFolderByComponentsNotByText) {
  struct Row {
    const char* path;
    const char* folder;
    bool below;
  };
  // Rows that share a text prefix, differ in case, lead out through "..", or are relative all stay
  // outside "/scan".
  const Row rows[] = {
      {"/scan/a.txt", "/scan", true},     {"/scan//sub/./a.txt", "/scan/", true},
      {"/a.txt", "/", true},              {"/scan", "/scan", false},
      {"/scan/.", "/scan", false},        {"/scanner/a.txt", "/scan", false},
      {"/Scan/a.txt", "/scan", false},    {"/scan/../etc/passwd", "/scan", false},
      {"/other/a.txt", "/scan", false},   {"scan/a.txt", "/scan", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_strictly_below(row.path, row.folder), row.below) << row.path << " below " << row.folder;
  }
}

TEST(Paths, JoinLastComponentAndAbsoluteTest) {
  EXPECT_EQ(join_path("/", "a"), "/a");
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(last_component("/a/b/"), "b");
  EXPECT_EQ(last_component("/"), std::nullopt);
  EXPECT_TRUE(is_absolute_path("/x"));
  // Only a leading '/' counts here, so a drive spelling and "~/x" are relative.
  for (const char* relative : {"", "x", "./x", "C:\\x", "~/x"}) EXPECT_FALSE(is_absolute_path(relative));
}

TEST(Paths, EachByteOfAnEncodedSurrogateIsWrittenOut) {
  // Each of the three bytes becomes NUL, backslash, x and two hex digits: 3 × 5 = 15 bytes, hence
  // the explicit length.
  EXPECT_EQ(display_form("\xED\xA0\x80"), std::string("\0\\xED\0\\xA0\0\\x80", 15));
}

}  // namespace
}  // namespace heathmoor
