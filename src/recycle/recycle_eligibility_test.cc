/*
 * Tests check_recyclable on a real temporary tree. One scan is taken, files are then changed in
 * different ways, and each item's answer is compared with the expected path or refusal text. A
 * second test builds ScanData by hand, rooted at "/", to check matching by path components without
 * relying on real files below the root.
 */
#include "recycle/recycle_eligibility.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/comparison_calls.h"
#include "testing/desktop_sandbox.h"
#include "testing/platforms.h"
#include "testing/recycle_calls.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::Backend;
using testing::TempTree;

// Moves the file's last-write time on by one FILETIME tick (100 ns).
void touch_one_tick(const std::string& path) {
  // Both times are read so the access time can be passed back to utimensat unchanged.
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  timespec times[2] = {status.st_atim, status.st_mtim};
  // Carry into seconds. Example: tv_nsec 999999950 plus 100 gives 1000000050, which becomes 50
  // with tv_sec one higher.
  times[1].tv_nsec += 100;
  if (times[1].tv_nsec >= 1000000000) {
    times[1].tv_nsec -= 1000000000;
    ++times[1].tv_sec;
  }
  // Flags 0 follow links. The path here is a plain file, so the time lands on that file.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Puts a new file of the same length and last-write time in the file's place.
void replace_keeping_length_and_time(TempTree& tree, const std::string& relative) {
  const std::string path = tree.path(relative);
  // The time is read before the swap, because the new file gets a fresh time when it is written.
  const auto time = fs::last_write_time(path);
  // "9876543210" is ten bytes, the same length as the original "0123456789", so only the file's
  // identity tells the two apart.
  tree.file(relative + ".new", "9876543210");
  fs::rename(tree.path(relative + ".new"), path);
  fs::last_write_time(path, time);
}

TEST(RecycleEligibility, OnlyAnUnchangedOrdinaryFileOfTheScanPasses) {
  testing::desktop_sandbox();
  TempTree tree;
  // Every file gets the same ten-byte content, so only the change made after the scan separates
  // their answers.
  for (const char* name : {"a.txt", "gone.txt", "longer.txt", "tick.txt", "replaced.txt", "folder.txt",
                           "relinked.txt", "moved.txt"}) {
    tree.file(name, "0123456789");
  }
  tree.hard_link("a.txt", "link.txt");
  tree.file("sub/b.txt", "b");
  tree.symlink(tree.path("a.txt"), "sym");
  testing::OrderedPlatform os({"a.txt", "link.txt"});
  Backend backend(os);
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  auto id = [&](const char* relative) { return testing::item_id(backend, tree.path(relative)); };
  // moved.txt is recycled before the changes, so its item carries the moved-to-trash note that
  // check_recyclable refuses as kNotOrdinaryFile.
  ASSERT_TRUE(testing::recycle(backend, scan_id, {id("moved.txt")}));
  // Item ids run from 0 to size minus 1, so size is the first id with no item.
  const ItemId past_the_end = testing::current_scan(backend)->data.lock()->items.size();

  // The disk is changed only after the scan; each change below matches one row of the table.
  fs::remove(tree.path("gone.txt"));
  tree.file("longer.txt", "0123456789+");
  touch_one_tick(tree.path("tick.txt"));
  replace_keeping_length_and_time(tree, "replaced.txt");
  fs::remove(tree.path("folder.txt"));
  tree.folder("folder.txt");
  fs::remove(tree.path("relinked.txt"));
  tree.symlink(tree.path("a.txt"), "relinked.txt");

  const std::string changed(kChangedSinceScan);
  struct Row {
    const char* label;
    ItemId id;
    std::string answer;  // the path for an eligible item, else the refusal
  };
  // Per check_recyclable's order, gone.txt fails at check_location and relinked.txt is refused as
  // a link there too. A file replaced by a folder passes those tests and is caught by
  // still_as_scanned's directory attribute.
  const Row rows[] = {
      {"ordinary file", id("a.txt"), tree.path("a.txt")},
      {"hard-link copy", id("link.txt"), tree.path("link.txt")},
      {"file in a subfolder", id("sub/b.txt"), tree.path("sub/b.txt")},
      {"past the last item", past_the_end, std::string(kUnknownFile)},
      {"the scanned folder", 0, std::string(kNotOrdinaryFile)},
      {"a folder", id("sub"), std::string(kNotOrdinaryFile)},
      {"a link the scan skipped", id("sym"), std::string(kNotOrdinaryFile)},
      {"already moved to the trash", id("moved.txt"), std::string(kNotOrdinaryFile)},
      {"deleted since the scan", id("gone.txt"), "A parent location is no longer accessible"},
      {"now a link", id("relinked.txt"),
       "Linked or cloud-managed locations are not supported. Choose a local folder directly."},
      {"one byte longer", id("longer.txt"), changed},
      {"written one tick later", id("tick.txt"), changed},
      {"another file of equal length and time", id("replaced.txt"), changed},
      {"now a folder", id("folder.txt"), changed},
  };
  std::shared_ptr<ScanState> scan = testing::current_scan(backend);
  // The lock is held for the whole loop, as check_recyclable requires.
  auto data = scan->data.lock();
  for (const Row& row : rows) {
    Result<std::string> answer = check_recyclable(os, *data, row.id);
    EXPECT_EQ(answer ? *answer : answer.error().text, row.answer) << row.label;
  }
}

// The root and the system folders are matched by components: scanning "/"
// must not put every file outside the scan, and /usrlocal is no /usr.
TEST(RecycleEligibility, ScanRootAndSystemFoldersAreMatchedByComponents) {
  ScanItem root;
  root.directory = true;
  ScanData scan("/", "/", root);
  auto add = [&scan](ItemId parent, std::string_view name, bool directory) {
    ScanItem item;
    item.directory = directory;
    item.files = directory ? 0 : 1;
    item.identity = FileIdentity{1, 1};
    return scan.add_item(parent, name, item);
  };
  // Neither name exists on disk. The file below /usr is refused by the system test before any
  // location test runs.
  const ItemId usr_file = add(add(0, "usr", true), "heathmoor-no-such-file", false);
  // This folder only shares a prefix with usr, so it passes the system test and fails later at
  // check_location because it does not exist.
  const ItemId lookalike_file = add(add(0, "usrlocal-heathmoor-no-such-folder", true), "x", false);
  // "." below "/" names the root itself, which is not strictly below the scan root.
  const ItemId itself = add(0, ".", false);

  struct Row {
    const char* label;
    ItemId id;
    std::string refusal;
  };
  const Row rows[] = {
      {"below /usr", usr_file, std::string(kSystemFile)},
      {"below a name that begins like /usr", lookalike_file, "A parent location is no longer accessible"},
      {"the root itself", itself, std::string(kOutsideScan)},
  };
  for (const Row& row : rows) {
    Result<std::string> answer = check_recyclable(default_platform(), scan, row.id);
    ASSERT_FALSE(answer) << row.label;
    EXPECT_EQ(answer.error().text, row.refusal) << row.label;
  }
}

}  // namespace
}  // namespace heathmoor
