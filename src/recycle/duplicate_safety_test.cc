#include "recycle/duplicate_safety.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <utility>

#include "scan/location.h"
#include "testing/comparison_calls.h"
#include "testing/desktop_platforms.h"
#include "testing/desktop_sandbox.h"
#include "testing/reading_platforms.h"
#include "testing/recycle_calls.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::Backend;
using testing::TempTree;
using testing::item_id;
using testing::recycle;

// Two groups of copies, [a1, a2, a3] and [b1, b2], and a file of its own,
// scanned and compared.
struct ComparedTree {
  explicit ComparedTree(Platform& os) : backend(os) {
    testing::desktop_sandbox();
    for (const char* name : {"a1", "a2", "a3"}) tree.file(name, "contents of group a");
    for (const char* name : {"b1", "b2"}) tree.file(name, "contents of group b");
    tree.file("alone", "no copies");
    scan_id = testing::scan_folder(backend, tree.root());
    Json comparison = testing::compare(backend, scan_id);
    EXPECT_EQ(comparison["groups"].size(), 2u);
  }
  ItemId id(const char* name) { return item_id(backend, tree.path(name)); }
  std::string path(const char* name) const { return tree.path(name); }
  Result<std::string> recycle_names(std::initializer_list<const char*> names) {
    std::vector<ItemId> ids;
    for (const char* name : names) ids.push_back(id(name));
    return recycle(backend, scan_id, ids);
  }
  bool all_in_place() const {
    for (const char* name : {"a1", "a2", "a3", "b1", "b2", "alone"}) {
      if (!fs::exists(tree.path(name))) return false;
    }
    return true;
  }

  TempTree tree;
  Backend backend;
  uint64_t scan_id = 0;
};

std::string error_of(Result<std::string> answer) {
  EXPECT_FALSE(answer) << *answer;
  return answer ? "" : answer.error().text;
}

// Writes other bytes of the same length into the file itself (same inode)
// and puts its last-write time back.
void rewrite_keeping_length_and_time(const std::string& path) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string contents(static_cast<size_t>(before.st_size), 'z');
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  file.close();
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(DuplicateSafety, ARequestThatWouldLeaveAGroupWithoutAnUnchangedCopyMovesNothing) {
  ComparedTree compared(default_platform());
  EXPECT_EQ(error_of(compared.recycle_names({"b1", "b2"})), kKeepOneCopy) << "every copy of a group";

  compared.tree.file("a3", "contents of group a, changed");
  EXPECT_EQ(error_of(compared.recycle_names({"alone", "b1", "a1", "a2"})), kKeepOneCopy)
      << "the only copy left changed since the scan";
  EXPECT_TRUE(compared.all_in_place());
  EXPECT_EQ(compared.backend.value("scan_status", testing::scan_id_payload(compared.scan_id))["visited"], 6);
}

TEST(DuplicateSafety, ARequestedCopyMustStillEqualTheKeptCopy) {
  ComparedTree compared(default_platform());
  rewrite_keeping_length_and_time(compared.path("b2"));
  EXPECT_EQ(error_of(compared.recycle_names({"b2"})), kDuplicateChanged);
  EXPECT_TRUE(compared.all_in_place());
}

// The first unrequested copy that passes is kept and opened; the others are
// not read, a repeated id is examined once, and a kept copy that cannot be
// opened refuses the request.
// Waits until a file changed now would get another change time than path
// has: the kernel's clock for file times moves in steps of a few
// milliseconds.
void wait_for_a_later_change_time(const std::string& path, const std::string& scratch) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  for (struct stat now {};;) {
    std::ofstream(scratch) << "tick";
    ASSERT_EQ(::stat(scratch.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) return;
  }
}

// Another program writes a copy right after its bytes were read for the
// comparison and puts its length and last-write time back: the bytes read
// still match, but the copy on disk no longer does.
TEST(DuplicateSafety, ACopyWrittenWhileItIsComparedMovesNothing) {
  struct Case {
    const char* name;
    const char* changed;
    int open_after_scan;  // the kept copy is held open once before it is read
  };
  for (const Case& row : {Case{"the requested copy", "b2", 1}, Case{"the kept copy", "b1", 2}}) {
    SCOPED_TRACE(row.name);
    testing::FaultyReads reads;
    ComparedTree compared(reads);
    const std::string changed = compared.path(row.changed);
    wait_for_a_later_change_time(changed, compared.path("scratch"));
    reads.change_after_read(changed, reads.opens(changed) + row.open_after_scan, 1,
                            [changed] { rewrite_keeping_length_and_time(changed); });
    EXPECT_EQ(error_of(compared.recycle_names({"b2"})), kDuplicateChanged);
    EXPECT_TRUE(compared.all_in_place());
  }
}

TEST(DuplicateSafety, OnlyTheKeptCopyAndTheRequestedCopiesAreOpened) {
  testing::WatchedOpens os;
  ComparedTree compared(os);
  os.forget();
  os.refuse(compared.path("a3"));
  Json moved = Json::parse(*compared.recycle_names({"a2", "a2", "alone"}));
  EXPECT_EQ(moved["recycled"], Json::array({compared.id("a2"), compared.id("alone")}));
  EXPECT_EQ(os.opens(compared.path("a3")), 0);
  EXPECT_EQ(os.opens(compared.path("a2")), 1);
  EXPECT_EQ(os.opens(compared.path("a1")), 2) << "held open, and opened again to compare";
  EXPECT_EQ(os.opens(compared.path("alone")), 0) << "in no group";

  os.refuse(compared.path("b1"));
  EXPECT_EQ(error_of(compared.recycle_names({"b2"})), "Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(compared.path("b2")));

  // A new scan has no comparison: nothing is examined before the moves.
  const uint64_t rescanned = testing::scan_folder(compared.backend, compared.tree.root());
  os.forget();
  ASSERT_TRUE(recycle(compared.backend, rescanned, {item_id(compared.backend, compared.path("b2"))}));
  EXPECT_FALSE(fs::exists(compared.path("b2")));
  EXPECT_EQ(os.opens(compared.path("b1")), 0);
}

TEST(DuplicateSafety, TheKeptCopyStaysOpenUntilTheRequestEnds) {
  testing::FaultyReads reads;
  testing::FaultyTrash os(reads);
  os.add(1, testing::TrashFault::pause);
  ComparedTree compared(os);
  auto recycling = std::async(std::launch::async, [&] { return compared.recycle_names({"b2"}); });
  ASSERT_TRUE(os.wait_until_paused());
  EXPECT_EQ(reads.open_files(), 1) << "b1 while b2 is moved";
  os.release();
  EXPECT_TRUE(recycling.get());
  EXPECT_EQ(reads.open_files(), 0);
  EXPECT_FALSE(fs::exists(compared.path("b2")));
}

// Changes the disk from outside at the first move to the trash, as another
// program could while a request runs, and then lets the move go on.
class ChangedAtTheFirstMove : public PlatformWrapper {
 public:
  ChangedAtTheFirstMove() : PlatformWrapper(default_platform()) {}
  Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) override {
    if (change) std::exchange(change, nullptr)();
    return PlatformWrapper::move_to_trash(path, last_check);
  }

  std::function<void()> change;
};

// An open file does not keep its name on Linux: the kept copy can be deleted
// while the request runs. No further copy of its group may move then.
TEST(DuplicateSafety, AKeptCopyDeletedDuringTheRequestKeepsItsGroupInPlace) {
  ChangedAtTheFirstMove os;
  ComparedTree compared(os);
  os.change = [&] { fs::remove(compared.path("a1")); };
  auto answer = compared.recycle_names({"a2", "a3", "b2"});
  ASSERT_TRUE(answer) << answer.error().text;
  Json result = Json::parse(*answer);
  const std::string keep(kKeepOneCopy);
  EXPECT_EQ(result["recycled"], Json::array({compared.id("b2")}));
  EXPECT_EQ(result["failed"],
            Json::array({Json::array({compared.id("a2"), keep}), Json::array({compared.id("a3"), keep})}));
  EXPECT_TRUE(fs::exists(compared.path("a2")));
  EXPECT_TRUE(fs::exists(compared.path("a3")));
  EXPECT_FALSE(fs::exists(compared.path("b2")));
}

// A folder swapped for a link after the checks must not lead the move to
// the kept copy, which has the same name in the folder the link names.
TEST(DuplicateSafety, AFolderSwappedForALinkAtTheMoveMovesNothing) {
  const testing::DesktopSandbox& sandbox = testing::desktop_sandbox();
  TempTree tree;
  const std::string kept = tree.file("kept/swapped-folder.txt", "same contents");
  const std::string copy = tree.file("copy/swapped-folder.txt", "same contents");
  ChangedAtTheFirstMove os;
  os.change = [&] {
    fs::rename(tree.path("copy"), tree.path("copy-moved"));
    fs::create_directory_symlink(tree.path("kept"), tree.path("copy"));
  };
  Backend backend(os);
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  ASSERT_EQ(testing::compare(backend, scan_id)["groups"].size(), 1u);
  const ItemId id = item_id(backend, copy);

  auto answer = recycle(backend, scan_id, {id});
  ASSERT_TRUE(answer) << answer.error().text;
  Json result = Json::parse(*answer);
  EXPECT_EQ(result["recycled"], Json::array());
  EXPECT_EQ(result["failed"], Json::array({Json::array({id, std::string(kLocationLinked)})}));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(tree.path("copy-moved/swapped-folder.txt")));
  EXPECT_FALSE(fs::exists(sandbox.trash_files() + "/swapped-folder.txt"));
}

}  // namespace
}  // namespace heathmoor
