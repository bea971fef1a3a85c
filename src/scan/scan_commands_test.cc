/*
 * Tests the scan commands through a test Backend, sending JSON payloads to start_scan, scan_status
 * and cancel_scan over temporary folder trees. The tests cover which path refusals happen before a
 * scan id is taken and which after. They also check how each spelling of a path is judged by the
 * level it names, what status reports before a scan, after a scan ends and after it is replaced,
 * and how a new start treats a running, busy or broken scan. Some tests reach past the commands
 * with find_current_scan to read or change a scan's shared state directly.
 */
#include "scan/scan_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "scan/location.h"
#include "testing/command_call.h"
#include "testing/platforms.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::TempTree;

// The argument of start_scan, serialised as JSON text such as {"path":"/tmp/x"}.
std::string path_payload(const std::string& path) { return Json{{"path", path}}.dump(); }
// The argument of scan_status and cancel_scan.
std::string id_payload(uint64_t id) { return Json{{"scanId", id}}.dump(); }

// Fails the test if the call succeeded, printing its answer; the empty string returned then also
// fails the caller's comparison.
std::string error_of(Result<std::string> answer) {
  EXPECT_FALSE(answer) << *answer;
  return answer ? "" : answer.error().text;
}

// Every row here is refused before an id is taken, so next_scan_id stays at 0; a regular file
// passes those checks, takes id 1 and is refused afterwards.
TEST(ScanCommands, RefusalsBeforeTheIdStepUseUpNoId) {
  TempTree tree;
  tree.file("file.txt", "x");
  tree.symlink(tree.path("real"), "link");
  tree.folder("real");
  Backend backend;
  struct Row {
    std::string path;
    std::string error;
  };
  const Row before_id[] = {
      {"", "Choose an absolute folder path"},
      {"relative/folder", "Choose an absolute folder path"},
      {"C:\\Users", "Choose an absolute folder path"},
      {tree.path("missing"), "A parent location is no longer accessible"},
      {tree.path("link"), "Linked or cloud-managed locations are not supported. Choose a local folder directly."},
  };
  for (const Row& row : before_id) {
    EXPECT_EQ(error_of(backend.call("start_scan", path_payload(row.path))), row.error) << row.path;
  }
  EXPECT_EQ(backend.app().next_scan_id.load(), 0u);

  EXPECT_EQ(error_of(backend.call("start_scan", path_payload(tree.path("file.txt")))),
            "Choose a folder or a drive");
  // The file took id 1, so the first successful start gets 2.
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.path("real"))), 2) << "the file used up id 1";
}

// A trailing "/" or "." makes the system follow a link at the last level
// and refuse a file as "not a directory"; a NUL would cut the path short.
TEST(ScanCommands, EveryFormOfAPathIsCheckedAsTheLevelItNames) {
  TempTree tree;
  tree.file("file.txt", "x");
  tree.folder("real/sub");
  tree.symlink(tree.path("real"), "link");
  Backend backend;
  // The same text the first test expects for a link.
  const std::string linked(kLocationLinked);
  struct Row {
    std::string path;
    std::string error;
  };
  const Row rows[] = {
      {tree.path("link/"), linked},
      {tree.path("link/."), linked},
      {tree.path("link//./"), linked},
      {tree.path("file.txt/"), "Choose a folder or a drive"},
      {tree.path("file.txt/."), "Choose a folder or a drive"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(error_of(backend.call("start_scan", path_payload(row.path))), row.error) << row.path;
  }
  // The path is "real", a NUL, then "/zzz": scanning "real" would succeed, so the expected refusal
  // shows nothing after the NUL was dropped.
  const std::string cut = tree.path("real") + std::string(1, '\0') + "/zzz";
  EXPECT_EQ(error_of(backend.call("start_scan", path_payload(cut))), "A parent location is no longer accessible")
      << "a NUL names nothing; the path is not cut at it";

  // "real/./" names "real", which holds only "sub", so exactly one item is visited below the root.
  const uint64_t id = backend.value("start_scan", path_payload(tree.path("real/./"))).get<uint64_t>();
  Json status = backend.wait_for_scan(id);
  EXPECT_EQ(status["root"]["path"], tree.path("real"));
  EXPECT_EQ(status["visited"], 1);
}

TEST(ScanCommands, AFolderDeeperThanTheSystemPathLimitIsARoot) {
  TempTree tree;
  // Twenty-five levels of 200-byte names give a path longer than 4096 bytes, as the assertion
  // checks.
  const std::string deep = testing::make_deep_folders(tree.root(), std::string(200, 'd'), 25, "leaf");
  ASSERT_GT(deep.size(), 4096u);
  Backend backend;
  // The trailing "/" is accepted, and the reported root path drops it.
  const Json id = backend.value("start_scan", path_payload(deep + "/"));
  ASSERT_TRUE(id.is_number());
  Json status = backend.wait_for_scan(id.get<uint64_t>());
  EXPECT_EQ(status["phase"], "complete");
  EXPECT_EQ(status["root"]["path"], deep);
  EXPECT_EQ(status["root"]["files"], 1);
}

TEST(ScanCommands, StatusBeforeAnyScanAndAfterReplacement) {
  TempTree tree;
  tree.file("a/b", "xyz");
  Backend backend;
  // Before any scan the answer is the same for every id, including 0 and ids never handed out.
  for (uint64_t id : {0ull, 1ull, 7ull}) {
    EXPECT_EQ(error_of(backend.call("scan_status", id_payload(id))), "No scan yet");
    EXPECT_EQ(error_of(backend.call("cancel_scan", id_payload(id))), "No scan yet");
  }

  // "a/../a/." resolves to "a"; this is the first id handed out, so it is 1.
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.path("a/../a/."))), 1);
  Json first = backend.wait_for_scan(1);
  EXPECT_EQ(first["root"]["path"], tree.path("a")) << "the canonical path";
  EXPECT_EQ(first["root"]["name"], "a");
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // The status keys come in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "phase", "visited", "skipped", "elapsedMs", "root", "drive"}));
  EXPECT_EQ(first["drive"]["path"], tree.path("a"));
  // Once the walk ends, elapsedMs stops growing, so two reads agree.
  EXPECT_EQ(backend.value("scan_status", id_payload(1))["elapsedMs"], first["elapsedMs"])
      << "an ended scan reports the same time every call";
  EXPECT_TRUE(backend.value("cancel_scan", id_payload(1)).is_null());
  EXPECT_EQ(backend.value("scan_status", id_payload(1))["phase"], "complete")
      << "cancelling an ended scan changes nothing";

  // Once scan 2 is current, every other id gets "replaced": the older 0 and 1 and the never-issued
  // 3 alike.
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), 2);
  for (uint64_t id : {0ull, 1ull, 3ull}) {
    EXPECT_EQ(error_of(backend.call("scan_status", id_payload(id))), "This scan has been replaced") << id;
  }
  EXPECT_EQ(backend.wait_for_scan(2)["scanId"], 2);
}

TEST(ScanCommands, ANewScanCancelsTheRunningOne) {
  TempTree tree;
  for (int i = 0; i < 5; ++i) tree.file("f" + std::to_string(i), "x");
  // The walk pauses inside this platform until release, keeping scan 1 in the scanning phase.
  testing::PausingPlatform os(2);
  Backend backend(os);
  ASSERT_EQ(backend.value("start_scan", path_payload(tree.root())), 1);
  ASSERT_TRUE(os.wait_until_paused());
  // Holding the shared state keeps scan 1 readable after the slot drops it.
  std::shared_ptr<ScanState> first = *find_current_scan(backend.app(), 1);

  Json running = backend.value("scan_status", id_payload(1));
  EXPECT_EQ(running["phase"], "scanning");
  // Spinning at least 5 ms ensures the whole-millisecond elapsedMs must have grown.
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  while (std::chrono::steady_clock::now() < later) std::this_thread::yield();
  EXPECT_GT(backend.value("scan_status", id_payload(1))["elapsedMs"], running["elapsedMs"])
      << "a running scan's time grows";

  // Starting scan 2 sets scan 1's cancel flag before returning, while its walk is still paused.
  ASSERT_EQ(backend.value("start_scan", path_payload(tree.root())), 2);
  EXPECT_TRUE(first->cancel);
  os.release();
  EXPECT_EQ(backend.wait_for_scan(2)["visited"], 5);
  // After release, scan 1's thread ends on its own; poll for up to 30 seconds until it leaves the
  // scanning phase.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (first->data.lock()->phase == Phase::scanning && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(first->data.lock()->phase, Phase::cancelled);
}

TEST(ScanCommands, ConcurrentStartsGetDistinctIdsAndOneWins) {
  TempTree tree;
  Backend backend;
  // Two starts race; each gets its own id, and only one of the two scans remains current.
  auto a = std::async(std::launch::async, [&] { return backend.value("start_scan", path_payload(tree.root())); });
  auto b = std::async(std::launch::async, [&] { return backend.value("start_scan", path_payload(tree.root())); });
  const std::set<Json> ids{a.get(), b.get()};
  EXPECT_EQ(ids, (std::set<Json>{1, 2}));
  int current = 0;
  for (uint64_t id : {1, 2}) current += backend.call("scan_status", id_payload(id)).has_value() ? 1 : 0;
  EXPECT_EQ(current, 1);
}

TEST(ScanCommands, ABusyScanIsNotReplaced) {
  TempTree tree;
  Backend backend;
  ASSERT_EQ(backend.value("start_scan", path_payload(tree.root())), 1);
  backend.wait_for_scan(1);
  std::shared_ptr<ScanState> scan = *find_current_scan(backend.app(), 1);
  // Setting busy under the scan's lock stands in for a comparison or recycle in progress.
  scan->data.lock()->busy = true;
  // The refusal takes id 2 but neither cancels nor replaces scan 1.
  EXPECT_EQ(error_of(backend.call("start_scan", path_payload(tree.root()))), "Wait for recycling to finish");
  EXPECT_FALSE(scan->cancel);
  EXPECT_TRUE(backend.call("scan_status", id_payload(1))) << "still the current scan";
  scan->data.lock()->busy = false;
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), 3) << "the refusal used up id 2";
}

TEST(ScanCommands, AScanWhoseLockIsBrokenIsReplaced) {
  TempTree tree;
  Backend backend;
  ASSERT_EQ(backend.value("start_scan", path_payload(tree.root())), 1);
  backend.wait_for_scan(1);
  std::shared_ptr<ScanState> broken = *find_current_scan(backend.app(), 1);
  // The guard is released while an exception unwinds; afterwards status for id 1 fails, yet a new
  // start replaces the scan and runs to completion.
  try {
    auto held = broken->data.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(backend.call("scan_status", id_payload(1)));
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), 2);
  EXPECT_EQ(backend.wait_for_scan(2)["phase"], "complete");
}

TEST(ScanCommands, AScanThreadThatCannotStartIsAnsweredAndEnded) {
  // Wraps the default platform and fails every detached-thread start with a fixed system error.
  struct NoThreads : PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    Result<void> start_detached_thread(std::size_t, std::function<void()>) override {
      return Error{"Resource temporarily unavailable (os error 11)"};
    }
  } os(default_platform());
  TempTree tree;
  Backend backend(os);
  EXPECT_EQ(error_of(backend.call("start_scan", path_payload(tree.root()))),
            "Cannot start the scan: Resource temporarily unavailable (os error 11)");
  // Id 1 was taken, and its scan stays current, marked cancelled.
  EXPECT_EQ(backend.value("scan_status", id_payload(1))["phase"], "cancelled");
  // The cancelled scan does not block a retry, which fails the same way rather than with a busy
  // refusal.
  EXPECT_EQ(error_of(backend.call("start_scan", path_payload(tree.root()))),
            "Cannot start the scan: Resource temporarily unavailable (os error 11)")
      << "the slot stays usable";
}

TEST(ScanCommands, TheFileSystemRootIsNamedByItsPath) {
  Backend backend;
  // Cancelled at once, so the test does not walk the whole disk; the root, having no last
  // component, is named by its path.
  ASSERT_EQ(backend.value("start_scan", path_payload("/")), 1);
  ASSERT_TRUE(backend.value("cancel_scan", id_payload(1)).is_null());
  Json status = backend.wait_for_scan(1);
  EXPECT_EQ(status["root"]["name"], "/");
  EXPECT_EQ(status["root"]["path"], "/");
  EXPECT_EQ(status["drive"]["path"], "/");
}

}  // namespace
}  // namespace heathmoor
