/*
 * Checks guard_local_storage on temporary trees laid out as the program's data folder, with the
 * store in data/localstorage and the second names in data/kept. In each run case, one guard call
 * gives a sound store its second names, the run writes through the store's names, and the case
 * then does what WebKit, SQLite or a person might do to those names. A second guard call follows,
 * and the test checks what the store holds and that each name shares its inode with its second
 * name. A last test puts a file where the guard folder should be.
 */
#include "shell/local_storage_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

constexpr const char* kDatabase = "data/localstorage/heathmoor_localhost_0.localstorage";
constexpr const char* kLog = "data/localstorage/heathmoor_localhost_0.localstorage-wal";
constexpr const char* kKeptDatabase = "data/kept/heathmoor_localhost_0.localstorage";
constexpr const char* kKeptLog = "data/kept/heathmoor_localhost_0.localstorage-wal";

ino_t inode_of(const std::string& path) {
  struct stat facts{};
  // Gives 0 when lstat fails, and exists reads that as absent; lstat judges a link by itself
  // rather than by what it points to.
  return ::lstat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

bool exists(const std::string& path) { return inode_of(path) != 0; }

// Writes through the name, into the file it names, as SQLite does.
void append(const std::string& path, const std::string& bytes) {
  // Appending keeps the inode that the name leads to, so the bytes also appear under any second
  // name of that file.
  std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

std::string guard(const testing::TempTree& tree) {
  return guard_local_storage(tree.path("data/localstorage"), tree.path("data/kept"));
}

// A store that does not exist yet stays absent, while the guard folder is made.
TEST(LocalStorageGuardTest, AFirstStartMakesNoStore) {
  testing::TempTree tree;
  EXPECT_EQ(guard(tree), "");
  EXPECT_FALSE(exists(tree.path("data/localstorage")));
  EXPECT_TRUE(exists(tree.path("data/kept")));
}

TEST(LocalStorageGuardTest, TheNextStartHasWhatTheRunCommittedWhateverWebKitOrSQLiteDidToTheNames) {
  struct Case {
    const char* what;
    std::function<void(testing::TempTree&)> during_the_run;
    std::string database;  // what the store's database holds after the next start
    // What the store's log holds after the next start.
    std::string log;
  };
  // For example, a run appends '+checkpoint' to 'values' and writes '+frame' to the log. When
  // WebKit unlinks both names, the second names still hold 'values+checkpoint' and '+frame', and
  // linking them back restores exactly those bytes.
  const Case cases[] = {
      {"nothing but writes", [](testing::TempTree&) {}, "values+checkpoint", "+frame"},
      {"WebKit threw the database and its log away, as it does with one it could not open on a full disk",
       [](testing::TempTree& tree) {
         ASSERT_EQ(::unlink(tree.path(kDatabase).c_str()), 0);
         ASSERT_EQ(::unlink(tree.path(kLog).c_str()), 0);
       },
       "values+checkpoint", "+frame"},
      {"SQLite wrote the log into the database and deleted it, as at every close",
       [](testing::TempTree& tree) { ASSERT_EQ(::unlink(tree.path(kLog).c_str()), 0); }, "values+checkpoint", ""},
      {"a backup was copied in place of the database",
       [](testing::TempTree& tree) {
         ASSERT_EQ(::unlink(tree.path(kDatabase).c_str()), 0);
         ASSERT_EQ(::unlink(tree.path(kLog).c_str()), 0);
         tree.file(kDatabase, "backup");
       },
       "backup", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    testing::TempTree tree;
    tree.file(kDatabase, "values");
    // This first start gives the database and its new empty log their second names before the run
    // writes anything.
    ASSERT_EQ(guard(tree), "");
    // The log is there, empty, before SQLite opens the database.
    EXPECT_EQ(testing::contents_of(tree.path(kLog)), "");
    // These writes land in the files that both names share, so they outlive any later unlink of
    // the store's names.
    append(tree.path(kDatabase), "+checkpoint");
    append(tree.path(kLog), "+frame");
    test.during_the_run(tree);

    // This second start links back whatever has gone from the store. A log that SQLite deleted
    // comes back as a new empty file, because the database is still there.
    ASSERT_EQ(guard(tree), "");
    EXPECT_EQ(testing::contents_of(tree.path(kDatabase)), test.database);
    EXPECT_EQ(testing::contents_of(tree.path(kLog)), test.log);
    // Both names lead to one file, so the run after has its second names too.
    EXPECT_EQ(inode_of(tree.path(kDatabase)), inode_of(tree.path(kKeptDatabase)));
    EXPECT_EQ(inode_of(tree.path(kLog)), inode_of(tree.path(kKeptLog)));
    // The new link is renamed over the old second name, so no '.new' name may be left behind.
    EXPECT_FALSE(exists(tree.path(std::string(kKeptDatabase) + ".new")));
  }
}

TEST(LocalStorageGuardTest, SaysWhatItCouldNotDoAndLeavesTheStoreAsItWas) {
  testing::TempTree tree;
  tree.file(kDatabase, "values");
  // A file at the guard folder's path stops the guard before it touches the store: the database
  // keeps its bytes and no log is made.
  tree.file("data/kept", "a file where the folder should be");
  const std::string said = guard(tree);
  EXPECT_EQ(said, tree.path("data/kept") + ": not a folder");
  EXPECT_EQ(testing::contents_of(tree.path(kDatabase)), "values");
  EXPECT_FALSE(exists(tree.path(kLog)));
}

}  // namespace
}  // namespace heathmoor
