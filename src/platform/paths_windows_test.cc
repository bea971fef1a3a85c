/*
 * Checks the Windows path rules through tables covering drive, share, extended-length and device
 * roots, and each failure prints its input.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(WindowsPaths, AbsoluteMeansADriveWithASeparatorOrTwoBackslashes) {
  for (const char* absolute : {"C:\\", "c:/x", "\\\\server\\share", "\\\\?\\C:\\x", "\\\\.\\pipe\\x"}) {
    EXPECT_TRUE(is_absolute_path(absolute)) << absolute;
  }
  // "\folder" counts as relative, and so does "//server/share", because only two backslashes open
  // a share path.
  for (const char* relative : {"", "C:", "C:folder", "\\folder", "/folder", "folder\\x", "//server/share"}) {
    EXPECT_FALSE(is_absolute_path(relative)) << relative;
  }
}

TEST(WindowsPaths, ParentsByComponentsUpToTheRoot) {
  struct Row {
    const char* path;
    std::optional<std::string> parent;
  };
  // "\\server\share\" is a root alone, so it has no parent. One name below it gives back the share
  // root with its trailing backslash.
  const Row rows[] = {
      {"C:\\", std::nullopt},
      {"C:\\a", "C:\\"},
      {"C:\\a\\b", "C:\\a"},
      {"C:/a/b/", "C:\\a"},
      {"C:\\a\\\\.\\b\\.", "C:\\a"},
      {"\\\\server\\share\\", std::nullopt},
      {"\\\\server\\share\\dir\\f", "\\\\server\\share\\dir"},
      {"\\\\server\\share\\dir", "\\\\server\\share\\"},
      {"\\\\?\\C:\\", std::nullopt},
      {"\\\\?\\C:\\a\\b", "\\\\?\\C:\\a"},
      {"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\"},
      // The extended-length form takes "/" as part of a name and "." as a name.
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a\\.", "\\\\?\\C:\\a"},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parent_path(row.path), row.parent) << row.path;
}

TEST(WindowsPaths, BelowAFolderByComponentsWithTheDriveLetterInEitherCase) {
  struct Row {
    const char* path;
    const char* folder;
    bool below;
  };
  // Only the drive letter is folded: "c:" matches "C:", but "data" does not match "Data", and the
  // extended \\?\C: form never matches plain C:.
  const Row rows[] = {
      {"C:\\Data\\a.txt", "C:\\Data", true},
      {"c:\\Data\\a.txt", "C:\\Data", true},
      {"C:\\data\\a.txt", "C:\\Data", false},
      {"C:/Data//sub/./a.txt", "C:\\Data\\", true},
      {"C:\\a.txt", "C:\\", true},
      {"C:\\Data", "C:\\Data", false},
      {"C:\\Database\\a.txt", "C:\\Data", false},
      {"C:\\Data\\..\\Windows\\x.dll", "C:\\Data", false},
      {"D:\\Data\\a.txt", "C:\\Data", false},
      {"\\\\?\\C:\\Data\\a.txt", "\\\\?\\c:\\Data", true},
      {"\\\\?\\C:\\Data\\a.txt", "C:\\Data", false},
      {"\\\\?\\C:\\Data\\.", "\\\\?\\C:\\Data", true},
      {"\\\\server\\share\\a", "\\\\server\\share", true},
      {"\\\\server\\other\\a", "\\\\server\\share", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_strictly_below(row.path, row.folder), row.below) << row.path << " below " << row.folder;
  }
}

TEST(WindowsPaths, JoinAndLastComponent) {
  EXPECT_EQ(join_path("C:\\", "a"), "C:\\a");
  EXPECT_EQ(join_path("C:\\a", "b"), "C:\\a\\b");
  // Forward slashes inside a name are kept as given; join_path adds a backslash only when the
  // folder ends in neither separator.
  EXPECT_EQ(join_path("C:\\Local", "Google/Chrome/User Data"), "C:\\Local\\Google/Chrome/User Data");
  EXPECT_EQ(join_path("C:\\Local\\Google/Chrome/", "Default"), "C:\\Local\\Google/Chrome/Default");
  EXPECT_EQ(last_component("C:\\a\\b\\"), "b");
  EXPECT_EQ(last_component("C:\\"), std::nullopt);
  // Server and share make up the root, so a share path with no further names has no last
  // component.
  EXPECT_EQ(last_component("\\\\server\\share\\"), std::nullopt);
  EXPECT_EQ(last_component("\\\\?\\UNC\\server\\share\\dir"), "dir");
}

// An unpaired surrogate is a Windows name's counterpart of a byte that is no
// UTF-8: its escape carries the same mark.
TEST(WindowsPaths, AnUnpairedSurrogateShowsAsItsOwnMarkedUnit) {
  using namespace std::string_literals;
  EXPECT_EQ(display_form("a\xED\xA0\x80z"), "a\0\\uD800z"s);
  EXPECT_EQ(display_form("\xED\xBF\xBF"), "\0\\uDFFF"s) << "a low surrogate, not the same as a high one";
  EXPECT_EQ(display_form("\xF0\x9F\x8E\x89"), "\xF0\x9F\x8E\x89");
  EXPECT_EQ(display_form("caf\xE9"), "caf\0\\xE9"s) << "bytes that are no WTF-8 at all";
  EXPECT_EQ(display_form("C:\\a\\uD800"), "C:\\a\\uD800") << "a name's own text";
}

}  // namespace
}  // namespace heathmoor
