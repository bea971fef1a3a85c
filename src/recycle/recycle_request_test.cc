/*
 * Drives the recycle_items command end to end through a Backend: each test scans a temporary tree
 * inside the desktop sandbox, looks items up by path, recycles them, then checks the JSON answer,
 * the files on disk, the sandbox's trash and what scan_status reports. Test platforms inject
 * faults at a chosen trash call by its position, pauses, failing free-space queries and mounted
 * folders, so that races and failures happen in a fixed order. The WaitingForARequest fixture
 * stops a request between its two moves, which shows that other commands wait for the scan's
 * mutex.
 */
#include "recycle/recycle_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "recycle/recycle_eligibility.h"
#include "testing/comparison_calls.h"
#include "testing/desktop_platforms.h"
#include "testing/desktop_sandbox.h"
#include "testing/platforms.h"
#include "testing/reading_platforms.h"
#include "testing/recycle_calls.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::Backend;
using testing::TempTree;
using testing::desktop_sandbox;
using testing::item_id;
using testing::recycle;
using testing::scan_folder;
using testing::scan_id_payload;

// Yields the error text of an answer that must fail. A success is reported with its value, and ""
// is returned so that the caller's comparison fails instead of reading an absent error.
std::string error_of(Result<std::string> answer) {
  EXPECT_FALSE(answer) << *answer;
  return answer ? "" : answer.error().text;
}

// Parses the text of an answer that must succeed. A failure is reported with its error text and
// gives a null Json.
Json value_of(Result<std::string> answer) {
  EXPECT_TRUE(answer) << answer.error().text;
  return answer ? Json::parse(*answer) : Json();
}

// The payload of start_scan, which names the folder to scan.
std::string path_payload(const std::string& path) { return Json{{"path", path}}.dump(); }

// Worked case: a (10 bytes) and b (5 bytes) are each moved once although a is asked for twice, so
// bytesMoved is 15. 9999 is no item and fails as "Unknown file", and the folder sub fails as not
// an ordinary file; both lists keep request order.
TEST(RecycleRequest, MovesEachRequestedFileToTheTrashOnce) {
  const testing::DesktopSandbox& sandbox = desktop_sandbox();
  TempTree tree;
  const std::string first = tree.file_of_size("sub/request-first.txt", 10);
  const std::string second = tree.file_of_size("request-second.txt", 5);
  Backend backend;
  const uint64_t scan_id = scan_folder(backend, tree.root());
  const ItemId a = item_id(backend, first);
  const ItemId b = item_id(backend, second);
  const ItemId sub = item_id(backend, tree.path("sub"));

  Json result = value_of(recycle(backend, scan_id, {a, b, a, 9999, sub}));
  // The measured change depends on the volume, so only its type is checked, and it is set to 0
  // before the whole answer is compared.
  ASSERT_TRUE(result["freeSpaceChange"].is_number_integer());
  result["freeSpaceChange"] = 0;
  EXPECT_EQ(result.dump(), Json::parse(R"({"recycled":[)" + std::to_string(a) + "," + std::to_string(b) +
                                       R"(],"failed":[[9999,"Unknown file"],[)" + std::to_string(sub) +
                                       R"(,"Only ordinary, fully scanned files can be recycled"]],)"
                                       R"("bytesMoved":15,"freeSpaceChange":0})")
                               .dump());
  // Each moved file is gone from its place, lies under its own name in the trash, and the sandbox
  // reports its original path.
  for (const std::string& path : {first, second}) {
    const std::string name = fs::path(path).filename();
    EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(sandbox.trash_files() + "/" + name)) << name;
    EXPECT_EQ(sandbox.trashed_path(name), path);
  }

  // Both files leave the tree, so the root's sums drop to 0, and the drive record is there because
  // it was read again after the request.
  Json status = backend.value("scan_status", scan_id_payload(scan_id));
  EXPECT_EQ(status["visited"], 1) << "only the folder is left";
  EXPECT_EQ(status["root"]["logical"], 0);
  EXPECT_EQ(status["root"]["files"], 0);
  EXPECT_FALSE(status["drive"].is_null());
  // The moved item keeps its id with the moved-to-trash note, so a second request refuses it as a
  // per-item failure rather than as an unknown id.
  Json again = value_of(recycle(backend, scan_id, {a}));
  EXPECT_EQ(again["failed"].dump(),
            "[[" + std::to_string(a) + R"(,"Only ordinary, fully scanned files can be recycled"]])");
}

// Two copies with the same contents form one group. Moving one leaves the comparison's groups as
// they were, while asking for the last copy is refused by the duplicate pre-check, which ends the
// whole request as an error and moves nothing.
TEST(RecycleRequest, TheComparisonsGroupsReadAsTheComparisonSawThemAfterACopyMoves) {
  desktop_sandbox();
  TempTree tree;
  const std::string kept = tree.file("deep/er/kept.txt", "same contents");
  const std::string moved = tree.file("moved.txt", "same contents");
  Backend backend;
  const uint64_t scan_id = scan_folder(backend, tree.root());
  const Json before = testing::compare(backend, scan_id)["groups"];
  ASSERT_EQ(before.size(), 1u);

  ASSERT_EQ(value_of(recycle(backend, scan_id, {item_id(backend, moved)}))["recycled"].size(), 1u);
  EXPECT_EQ(backend.value("comparison_status", scan_id_payload(scan_id))["groups"], before)
      << "the moved copy keeps its name, path, sizes and no note";
  EXPECT_EQ(error_of(recycle(backend, scan_id, {item_id(backend, kept)})),
            "Keep at least one unchanged copy from every duplicate group");
  EXPECT_TRUE(fs::exists(kept));
}

// The count is checked before the scan is looked up: 0 and 101 ids fail with kReviewCount though
// no scan exists, while 100 ids pass the count and fail on the missing scan.
TEST(RecycleRequest, TheCountAndTheArgumentsComeFirst) {
  Backend backend;
  std::vector<ItemId> many(101, 1);
  EXPECT_EQ(error_of(recycle(backend, 7, {})), kReviewCount);
  EXPECT_EQ(error_of(recycle(backend, 7, many)), kReviewCount);
  many.pop_back();
  EXPECT_EQ(error_of(recycle(backend, 7, many)), "No scan yet");

  struct Row {
    const char* payload;
    const char* error;
  };
  // Raw payloads sent through backend.call: a missing key, a wrong type, a negative id, a fraction
  // and a missing scanId each fail while the arguments are read, and each error names its key.
  const Row rows[] = {
      {R"({"scanId":1})",
       "invalid args `itemIds` for command `recycle_items`: command recycle_items missing required key itemIds"},
      {R"({"scanId":1,"itemIds":"1"})",
       "invalid args `itemIds` for command `recycle_items`: invalid type: found string \"1\", expected a "
       "sequence of unsigned integers"},
      {R"({"scanId":1,"itemIds":[1,-2]})",
       "invalid args `itemIds` for command `recycle_items`: invalid value: found integer -2, expected an "
       "unsigned integer from 0 to 18446744073709551615"},
      {R"({"scanId":1,"itemIds":[1.5]})",
       "invalid args `itemIds` for command `recycle_items`: invalid type: found floating-point number 1.5, "
       "expected an unsigned integer from 0 to 18446744073709551615"},
      {R"({"itemIds":[1]})",
       "invalid args `scanId` for command `recycle_items`: command recycle_items missing required key scanId"},
  };
  for (const Row& row : rows) EXPECT_EQ(error_of(backend.call("recycle_items", row.payload)), row.error) << row.payload;
}

// The first scan is paused mid-run, so a request meets the scanning phase; once it is cancelled,
// the scan takes requests again. The later comparison is held while it runs, and a request meets
// the scan as busy.
TEST(RecycleRequest, AScanThatIsScanningOrComparingIsNotTouched) {
  desktop_sandbox();
  TempTree tree;
  const std::string file = tree.file("busy.txt", "same");
  tree.file("busy-copy.txt", "same");
  testing::PausingPlatform pausing(1);
  testing::GatedThreads os(pausing);
  Backend backend(os);

  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), 1);
  ASSERT_TRUE(pausing.wait_until_paused());
  EXPECT_EQ(error_of(recycle(backend, 1, {1})), kScanBusy) << "scanning";
  EXPECT_TRUE(backend.value("cancel_scan", scan_id_payload(1)).is_null());
  pausing.release();
  ASSERT_EQ(backend.wait_for_scan(1)["phase"], "cancelled");
  // Only the answer's shape is checked, since nothing fixes what id 1 is in the cancelled scan.
  EXPECT_TRUE(value_of(recycle(backend, 1, {1}))["recycled"].is_array()) << "a cancelled scan is accepted";

  const uint64_t scan_id = scan_folder(backend, tree.root());
  os.hold_next();
  EXPECT_TRUE(backend.value("start_comparison", scan_id_payload(scan_id)).is_null());
  EXPECT_EQ(error_of(recycle(backend, scan_id, {item_id(backend, file)})), kScanBusy) << "comparing";
  os.release();
  testing::wait_for_comparison(backend, scan_id);
  EXPECT_TRUE(fs::exists(file));
}

// busy must not outlive a work that failed, or the scan would refuse every
// later recycle, comparison and replacement.
TEST(RecycleRequest, AFailedWorkLeavesTheScanFree) {
  desktop_sandbox();
  TempTree tree;
  const std::string file = tree.file("failing-work.txt", "x");
  // The first trash call throws out of the work.
  testing::FaultyTrash os;
  os.add(1, testing::TrashFault::exception);
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());
  const ItemId id = item_id(backend, file);

  // The exception is answered with the command's prefix and its text, and the file stays in place.
  EXPECT_EQ(error_of(recycle(backend, scan_id, {id})), "Command recycle_items failed: the trash failed in the test");
  EXPECT_TRUE(fs::exists(file));
  // The same id then succeeds, and a comparison and a new scan both run, the new scan taking the
  // next id, so busy was cleared after the failure.
  EXPECT_EQ(value_of(recycle(backend, scan_id, {id}))["recycled"], Json::array({id}));
  EXPECT_EQ(testing::compare(backend, scan_id)["phase"], "complete");
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), scan_id + 1);
}

// Between the last check and the rename another file took the checked
// file's name: the rename moved that one, so the trash puts it back, keeps
// no .trashinfo, and the scanned file is not counted as moved.
TEST(RecycleRequest, AFileThatTookTheCheckedFilesPlaceIsPutBackAndNothingIsCounted) {
  const testing::DesktopSandbox& sandbox = desktop_sandbox();
  TempTree tree;
  const std::string file = tree.file_of_size("stays.txt", 10);
  testing::FaultyTrash os;
  // The first move renames the other file, so the failure is the refusal check_recyclable now
  // gives, kChangedSinceScan.
  os.add(1, testing::TrashFault::replace);
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());
  const ItemId id = item_id(backend, file);

  Json result = value_of(recycle(backend, scan_id, {id}));
  EXPECT_EQ(result["recycled"], Json::array());
  EXPECT_EQ(result["failed"].dump(), "[[" + std::to_string(id) + ",\"" + std::string(kChangedSinceScan) + "\"]]");
  EXPECT_EQ(result["bytesMoved"], 0);
  // The path holds the other file again, and the scanned file is found under the path with
  // ".checked" added.
  EXPECT_EQ(testing::contents_of(file), "another file");
  EXPECT_TRUE(fs::exists(file + ".checked"));
  EXPECT_FALSE(fs::exists(sandbox.trash_files() + "/stays.txt"));
  EXPECT_EQ(sandbox.trashed_path("stays.txt"), "");
  // The tree is untouched: its 10 bytes and its one visited item stay.
  Json status = backend.value("scan_status", scan_id_payload(scan_id));
  EXPECT_EQ(status["root"]["logical"], 10);
  EXPECT_EQ(status["visited"], 1);
}

// Right after the move, the moved file's folder is swapped for a link to a
// folder that holds a file of the same name: another file, or another name
// of the moved file itself. The move happened, whatever the path leads to.
TEST(RecycleRequest, AMovedFileIsRecycledWhateverItsPathLeadsToAfterwards) {
  const testing::DesktopSandbox& sandbox = desktop_sandbox();
  struct Row {
    const char* label;
    bool same_file;  // the swapped-in folder holds a hard link of the moved file
  };
  // In both rows the swap comes after the rename, so the platform's answer stands and the file
  // counts as recycled with its 10 bytes.
  const Row rows[] = {{"another file of the same name", false}, {"a hard link of the moved file", true}};
  for (const Row& row : rows) {
    TempTree tree;
    const std::string name = std::string("swapped-") + (row.same_file ? "link" : "other") + ".txt";
    const std::string file = tree.file_of_size("scanned/sub/" + name, 10);
    tree.file_of_size("scanned/kept.txt", 5);
    if (row.same_file) {
      tree.hard_link("scanned/sub/" + name, "elsewhere/" + name);
    } else {
      tree.file("elsewhere/" + name, "another file");
    }
    testing::FaultyTrash os;
    os.add(1, testing::TrashFault::swap);
    os.swap_to(tree.path("elsewhere"));
    Backend backend(os);
    const uint64_t scan_id = scan_folder(backend, tree.path("scanned"));
    const ItemId id = item_id(backend, file);

    Json result = value_of(recycle(backend, scan_id, {id}));
    EXPECT_EQ(result["recycled"], Json::array({id})) << row.label << ": " << result.dump();
    EXPECT_EQ(result["failed"], Json::array()) << row.label;
    EXPECT_EQ(result["bytesMoved"], 10) << row.label;
    EXPECT_TRUE(fs::exists(sandbox.trash_files() + "/" + name)) << row.label;
    EXPECT_EQ(sandbox.trashed_path(name), file) << row.label;
    Json status = backend.value("scan_status", scan_id_payload(scan_id));
    // Only kept.txt is left, with its 5 bytes in one file.
    EXPECT_EQ(status["root"]["logical"], 5) << row.label;
    EXPECT_EQ(status["root"]["files"], 1) << row.label;
    EXPECT_EQ(value_of(recycle(backend, scan_id, {id}))["failed"][0][1],
              "Only ordinary, fully scanned files can be recycled")
        << row.label << ": the item carries the note of a moved file";
  }
}

// A failed before or after query gives a change of 0, and a failed refresh leaves no drive record;
// in every row the file is still moved. When both sides are measured, the value is not checked,
// since it depends on the volume.
TEST(RecycleRequest, UnreadableFreeSpaceIsReportedAsNoChange) {
  desktop_sandbox();
  struct Row {
    const char* label;
    std::set<int> failing;  // of the queries before, after and refreshing
    bool measured;
    bool drive;
  };
  const Row rows[] = {
      {"all read", {}, true, true},
      {"before fails", {1}, false, true},
      {"after fails", {2}, false, true},
      {"refresh fails", {3}, true, false},
  };
  for (const Row& row : rows) {
    TempTree tree;
    const std::string file = tree.file_of_size("space.txt", 1 << 20);
    testing::FailingVolumes os;
    Backend backend(os);
    const uint64_t scan_id = scan_folder(backend, tree.root());
    // Armed only after the scan has finished, so the scan's own queries succeed.
    os.fail_queries(row.failing);
    Json result = value_of(recycle(backend, scan_id, {item_id(backend, file)}));
    EXPECT_EQ(result["recycled"].size(), 1u) << row.label;
    if (!row.measured) {
      EXPECT_EQ(result["freeSpaceChange"], 0) << row.label;
    }
    EXPECT_EQ(backend.value("scan_status", scan_id_payload(scan_id))["drive"].is_null(), !row.drive) << row.label;
  }
}

// Worked cases: 100 to 40 is -60; 0 to UINT64_MAX clamps to INT64_MAX and UINT64_MAX to 0 clamps
// to INT64_MIN; 2^63 to 0 is exactly INT64_MIN; a missing side gives 0.
TEST(RecycleRequest, TheFreeSpaceChangeIsClampedToSixtyFourBits) {
  constexpr uint64_t kTop = UINT64_MAX;
  EXPECT_EQ(free_space_change(100, 40), -60);
  EXPECT_EQ(free_space_change(40, 100), 60);
  EXPECT_EQ(free_space_change(0, kTop), INT64_MAX);
  EXPECT_EQ(free_space_change(kTop, 0), INT64_MIN);
  EXPECT_EQ(free_space_change(uint64_t{1} << 63, 0), INT64_MIN);
  EXPECT_EQ(free_space_change(std::nullopt, 5), 0);
  EXPECT_EQ(free_space_change(5, std::nullopt), 0);
}

// A trash on another file system than the home's is a file system's own
// .Trash folder, which is never made on a tmpfs: such a file stays, and the
// rest of the request goes on.
TEST(RecycleRequest, AFileNoTrashCanTakeStaysAndTheRestIsMoved) {
  const testing::DesktopSandbox& sandbox = desktop_sandbox();
  TempTree tree;
  const std::string mount = tree.folder("mounted");
  if (!testing::mount_tmpfs(mount)) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Unmounts on every way out of the test, failed assertions included, because the destructor runs
  // when the scope ends.
  struct Unmount {
    std::string folder;
    ~Unmount() { testing::unmount(folder); }
  } unmount{mount};
  const std::string stuck = tree.file("mounted/on-tmpfs.txt", "tmpfs");
  const std::string movable = tree.file("beside-tmpfs.txt", "disk");
  testing::MountsAsFolders os;
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());
  // The tmpfs file is scanned and has an id, so its failure comes from the move, not from the
  // lookup.
  const ItemId on_tmpfs = item_id(backend, stuck);
  const ItemId on_disk = item_id(backend, movable);

  Json result = value_of(recycle(backend, scan_id, {on_tmpfs, on_disk}));
  EXPECT_EQ(result["recycled"], Json::array({on_disk}));
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_EQ(result["failed"][0][0], on_tmpfs);
  // The text comes from the platform's failed move, so only its presence is checked.
  EXPECT_FALSE(result["failed"][0][1].get<std::string>().empty());
  EXPECT_TRUE(fs::exists(stuck));
  EXPECT_FALSE(fs::exists(movable));
  EXPECT_EQ(sandbox.trashed_path("beside-tmpfs.txt"), movable);
}

// The work holds the scan for its whole run: a reader sees all of the
// request or none, and a new scan waits for it and then replaces the scan.
class WaitingForARequest : public ::testing::Test {
 protected:
  // Pausing at the second trash call leaves the request holding the scan's mutex between its two
  // moves. The request runs on its own thread so that the test can go on.
  void SetUp() override {
    desktop_sandbox();
    first_ = tree_.file_of_size("waiting-first.txt", 3);
    second_ = tree_.file_of_size("waiting-second.txt", 4);
    tree_.file_of_size("waiting-kept.txt", 5);
    os_.add(2, testing::TrashFault::pause);
    scan_id_ = scan_folder(backend_, tree_.root());
    ids_ = {item_id(backend_, first_), item_id(backend_, second_)};
    recycling_ = std::async(std::launch::async, [this] { return recycle(backend_, scan_id_, ids_); });
    // The first file is moved, the second is being moved.
    ASSERT_TRUE(os_.wait_until_paused());
  }
  // Released before waiting: otherwise a test that fails before its own release would wait on the
  // paused move for ever.
  void TearDown() override {
    os_.release();
    if (recycling_.valid()) recycling_.wait();
  }

  TempTree tree_;
  std::string first_, second_;
  testing::FaultyTrash os_;
  // Declared after os_, which it is built with, so os_ exists first and is destroyed after it.
  Backend backend_{os_};
  uint64_t scan_id_ = 0;
  std::vector<ItemId> ids_;
  // Destroyed first of the members, after TearDown has waited for it, so the request never
  // outlives the backend, the platform or the tree.
  std::future<Result<std::string>> recycling_;
};

// get_view waits for the scan's mutex, so it has not finished while the request is paused. After
// the release it sees both files gone and only the 5-byte kept file.
TEST_F(WaitingForARequest, AViewSeesAllOfIt) {
  const Json query{{"scanId", scan_id_}, {"folder", 0},        {"search", ""},        {"extension", ""},
                   {"minSize", 0},       {"sort", "size"},      {"descending", true},  {"offset", 0},
                   {"limit", 60},        {"recursive", true},   {"allocated", false}};
  auto view = std::async(std::launch::async, [&] { return backend_.call("get_view", Json{{"query", query}}.dump()); });
  EXPECT_NE(view.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  os_.release();
  EXPECT_EQ(value_of(recycling_.get())["recycled"], Json(ids_));
  Json seen = value_of(view.get());
  EXPECT_EQ(seen["total"], 1) << seen.dump();
  ASSERT_EQ(seen["items"].size(), 1u);
  EXPECT_EQ(seen["items"][0]["name"], "waiting-kept.txt");
  EXPECT_EQ(backend_.value("scan_status", scan_id_payload(scan_id_))["root"]["logical"], 5);
}

// start_scan waits in the same way, then takes the next scan id once both files have been moved.
TEST_F(WaitingForARequest, ANewScanWaitsAndThenReplacesTheScan) {
  auto replacing = std::async(std::launch::async, [this] { return backend_.call("start_scan", path_payload(tree_.root())); });
  EXPECT_NE(replacing.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  os_.release();
  EXPECT_EQ(value_of(recycling_.get())["recycled"], Json(ids_));
  EXPECT_EQ(value_of(replacing.get()), scan_id_ + 1);
  EXPECT_FALSE(fs::exists(first_));
  EXPECT_FALSE(fs::exists(second_));
}

}  // namespace
}  // namespace heathmoor
