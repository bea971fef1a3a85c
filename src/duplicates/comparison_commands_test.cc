#include "duplicates/comparison_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "scan/scan_commands.h"
#include "testing/allocation_count.h"
#include "testing/comparison_calls.h"
#include "testing/platforms.h"
#include "testing/reading_platforms.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::GatedThreads;
using testing::TempTree;
using testing::scan_folder;
using testing::scan_id_payload;

constexpr const char* kNotReady = "Finish scanning and reviewing before comparing";

std::string error_of(Result<std::string> answer) {
  EXPECT_FALSE(answer) << *answer;
  return answer ? "" : answer.error().text;
}

std::string path_payload(const std::string& path) { return Json{{"path", path}}.dump(); }

TEST(ComparisonCommands, OnlyACompleteIdleScanIsCompared) {
  TempTree tree;
  tree.file("a", "same");
  tree.file("b", "same");
  testing::PausingPlatform os(1);
  Backend backend(os);
  for (const char* command : {"start_comparison", "comparison_status", "cancel_comparison"}) {
    EXPECT_EQ(error_of(backend.call(command, scan_id_payload(1))), "No scan yet") << command;
  }

  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), 1);
  ASSERT_TRUE(os.wait_until_paused());
  EXPECT_EQ(error_of(backend.call("start_comparison", scan_id_payload(1))), kNotReady) << "still scanning";
  EXPECT_EQ(error_of(backend.call("comparison_status", scan_id_payload(1))), "No comparison yet");
  EXPECT_TRUE(backend.value("cancel_comparison", scan_id_payload(1)).is_null()) << "nothing to cancel";
  EXPECT_TRUE(backend.value("cancel_scan", scan_id_payload(1)).is_null());
  os.release();
  EXPECT_EQ(backend.wait_for_scan(1)["phase"], "cancelled");
  EXPECT_EQ(error_of(backend.call("start_comparison", scan_id_payload(1))), kNotReady) << "cancelled";
  EXPECT_EQ(error_of(backend.call("comparison_status", scan_id_payload(1))), "No comparison yet");

  const uint64_t second = scan_folder(backend, tree.root());
  Json done = testing::compare(backend, second);
  EXPECT_EQ(done["phase"], "complete");
  EXPECT_EQ(done["groups"].size(), 1u);
  EXPECT_TRUE(backend.value("cancel_comparison", scan_id_payload(second)).is_null());
  EXPECT_EQ(backend.value("comparison_status", scan_id_payload(second))["phase"], "complete")
      << "cancelling an ended comparison changes nothing";
  for (const char* command : {"start_comparison", "comparison_status", "cancel_comparison"}) {
    EXPECT_EQ(error_of(backend.call(command, scan_id_payload(1))), "This scan has been replaced") << command;
  }

  scan_folder(backend, tree.root());
  EXPECT_EQ(error_of(backend.call("comparison_status", scan_id_payload(3))), "No comparison yet")
      << "a new scan empties the comparison slot";
}

TEST(ComparisonCommands, ARunningComparisonKeepsScansAndComparisonsOut) {
  TempTree tree;
  tree.file("a", "same");
  tree.file("b", "same");
  GatedThreads os;
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());

  os.hold_next();
  EXPECT_TRUE(backend.value("start_comparison", scan_id_payload(scan_id)).is_null());
  Json fresh = backend.value("comparison_status", scan_id_payload(scan_id));
  EXPECT_EQ(fresh.dump(),
            R"({"scanId":1,"phase":"comparing","checked":0,"candidates":0,"skipped":0,"groups":[],)"
            R"("stage":"preparing","currentFile":"","fileBytes":0,"fileTotal":0})");
  EXPECT_EQ(error_of(backend.call("start_comparison", scan_id_payload(scan_id))), kNotReady);
  EXPECT_EQ(error_of(backend.call("start_scan", path_payload(tree.root()))), "Wait for recycling to finish");
  os.release();

  Json first = testing::wait_for_comparison(backend, scan_id);
  EXPECT_EQ(first["phase"], "complete");
  Json second = testing::compare(backend, scan_id);
  EXPECT_EQ(second["phase"], "complete");
  ASSERT_EQ(second["groups"].size(), 1u);
  EXPECT_EQ(second["groups"][0]["id"], 0) << "a new comparison numbers its groups from 0 again";
  EXPECT_EQ(backend.value("start_scan", path_payload(tree.root())), scan_id + 2)
      << "the refused start used up an id";
}

// Holds every file open while closed, so that a comparison cannot end (and
// clear busy) while a test races a new scan against its start; and tells
// when a start_scan reads the volume space, its last step before it takes
// the scan slot.
class RacingStarts : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return open_; });
    }
    return PlatformWrapper::open_file(path);
  }
  std::optional<VolumeSpace> volume_space(const std::string& path) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = std::exchange(on_volume_space_, nullptr);
    }
    if (hook) hook();
    return PlatformWrapper::volume_space(path);
  }
  void set_open(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  void on_next_volume_space(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_volume_space_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::function<void()> on_volume_space_;
};

// start_comparison and start_scan called together, round after round: one
// of them wins, and the other changes nothing. A comparison must never
// start on a scan that is being replaced, nor land in the slot that the new
// scan has just emptied.
TEST(ComparisonCommands, AComparisonRacingANewScanNeverOutlivesItsScan) {
  TempTree tree;
  tree.file("a", "same");
  tree.file("b", "same");
  RacingStarts os(default_platform());
  Backend backend(os);
  uint64_t current = scan_folder(backend, tree.root());
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    os.set_open(false);
    // The comparison starts as the new scan is about to take the slot.
    std::promise<void> go;
    os.on_next_volume_space([&go] { go.set_value(); });
    auto comparison = std::async(std::launch::async, [&] {
      go.get_future().wait();
      return backend.call("start_comparison", scan_id_payload(current));
    });
    auto scan = std::async(std::launch::async, [&] { return backend.call("start_scan", path_payload(tree.root())); });
    const Result<std::string> compared = comparison.get();
    const Result<std::string> scanned = scan.get();
    EXPECT_NE(compared.has_value(), scanned.has_value()) << "round " << round << ": exactly one starts";
    std::optional<uint64_t> next;
    if (scanned) {
      next = Json::parse(*scanned).get<uint64_t>();
      EXPECT_EQ(error_of(backend.call("comparison_status", scan_id_payload(*next))), "No comparison yet")
          << "round " << round;
    }
    os.set_open(true);
    if (compared) {
      testing::wait_for_comparison(backend, current);
      // The worker clears busy just after it ends the comparison.
      std::shared_ptr<ScanState> idle = *find_current_scan(backend.app(), current);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (idle->data.lock()->busy && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    if (next) {
      EXPECT_EQ(backend.wait_for_scan(*next)["phase"], "complete");
      current = *next;
    }
  }
}

TEST(ComparisonCommands, AComparisonThreadThatCannotStartLeavesTheScanFree) {
  TempTree tree;
  tree.file("a", "same");
  tree.file("b", "same");
  GatedThreads os;
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());

  os.refuse_next();
  EXPECT_EQ(error_of(backend.call("start_comparison", scan_id_payload(scan_id))),
            "Cannot start the comparison: Resource temporarily unavailable (os error 11)");
  Json ended = backend.value("comparison_status", scan_id_payload(scan_id));
  EXPECT_EQ(ended["phase"], "cancelled") << "no record stays comparing without a worker";
  EXPECT_EQ(ended["stage"], "cancelled");
  EXPECT_EQ(testing::compare(backend, scan_id)["phase"], "complete") << "busy was cleared";
}

// The page polls with the first group it lacks, so an answer holds only the
// groups found since its last poll, at most as many as it asks for; every
// other field is the whole record's.
TEST(ComparisonCommands, AStatusAnswersTheGroupsFromTheFirstOneAsked) {
  TempTree tree;
  for (const char* contents : {"one", "two", "three"}) {
    tree.file(std::string(contents) + "-a", contents);
    tree.file(std::string(contents) + "-b", contents);
  }
  Backend backend;
  const uint64_t scan_id = scan_folder(backend, tree.root());
  Json whole = testing::compare(backend, scan_id);
  ASSERT_EQ(whole["groups"].size(), 3u);

  auto status_from = [&](const Json& first_group) {
    return backend.value("comparison_status", Json{{"scanId", scan_id}, {"firstGroup", first_group}}.dump());
  };
  // A limit keeps an answer small: a poll then asks again from the first
  // group it still lacks.
  struct Case {
    uint64_t first;
    std::optional<uint64_t> limit;
    std::vector<uint64_t> ids;
  };
  for (const Case& row : std::vector<Case>{
           {0, std::nullopt, {0, 1, 2}},
           {1, std::nullopt, {1, 2}},
           {3, std::nullopt, {}},
           {4, std::nullopt, {}},
           {0, 2, {0, 1}},
           {1, 1, {1}},
           {2, 5, {2}},
           {0, 0, {}},
           {4, 1, {}},
           {1, UINT64_MAX, {1, 2}},
       }) {
    Json args = {{"scanId", scan_id}, {"firstGroup", row.first}};
    if (row.limit) args["groupLimit"] = *row.limit;
    const std::string asked = args.dump();
    Json expected = whole;
    expected["groups"] = Json::array();
    for (uint64_t id : row.ids) expected["groups"].push_back(whole["groups"][id]);
    EXPECT_EQ(backend.value("comparison_status", asked), expected) << asked;
    // The answer is written piece by piece: it must read exactly as the
    // whole document would have been written.
    Result<std::string> text = backend.call("comparison_status", asked);
    ASSERT_TRUE(text);
    EXPECT_EQ(Json::parse(*text).dump(), *text) << asked;
  }
  EXPECT_EQ(status_from(UINT64_MAX)["groups"], Json::array());

  const std::string range = "an unsigned integer from 0 to 18446744073709551615";
  for (const char* key : {"firstGroup", "groupLimit"}) {
    const std::string prefix = std::string("invalid args `") + key + "` for command `comparison_status`: ";
    for (const auto& [value, detail] : std::vector<std::pair<Json, std::string>>{
             {-1, "invalid value: found integer -1, expected " + range},
             {"1", "invalid type: found string \"1\", expected " + range},
             {nullptr, "invalid type: found null, expected " + range},
             {1.5, "invalid type: found floating-point number 1.5, expected " + range},
         }) {
      EXPECT_EQ(error_of(backend.call("comparison_status", Json{{"scanId", scan_id}, {key, value}}.dump())),
                prefix + detail);
    }
  }
}

// Refuses the nth allocation (none while it is 0) on each detached thread
// that it starts.
class RefusingOnDetachedThreads : public testing::ThreadCountingPlatform {
 public:
  using ThreadCountingPlatform::ThreadCountingPlatform;
  Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) override {
    auto refusing = [this, nth = nth_.load(), body = std::move(body)] {
      testing::arm_refusal(nth);
      body();
      refused_ = testing::disarm_refusal();
    };
    return ThreadCountingPlatform::start_detached_thread(stack_bytes, std::move(refusing));
  }
  // Whether the last of the threads, once all have ended, had an allocation
  // refused.
  bool refused_last() {
    EXPECT_TRUE(wait_until_no_threads(std::chrono::seconds(30)));
    return refused_;
  }
  std::atomic<size_t> nth_{0};

 private:
  std::atomic<bool> refused_{false};
};

// Memory that runs out on the comparison's thread, at each allocation in
// turn until the run needs no more: the run ends complete with the groups
// of a run with memory to spare, or cancelled saying so, with its record
// readable and the scan free for the next comparison.
TEST(ComparisonCommands, MemoryThatRunsOutInARunEndsItSayingSoAndReleasesTheScan) {
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.file("same/" + std::to_string(i), "same contents");
  for (int i = 0; i < 4; ++i) tree.file("sizes/" + std::to_string(i), std::string(100 + i, 'x'));
  RefusingOnDetachedThreads os(default_platform());
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());
  const Json unhindered = testing::compare(backend, scan_id);
  ASSERT_EQ(unhindered["phase"], "complete");
  ASSERT_EQ(unhindered["groups"].size(), 1u);
  for (size_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 100'000u) << "the run never stopped allocating";
    os.nth_ = nth;
    const Json status = testing::compare(backend, scan_id);
    const bool refused = os.refused_last();
    if (status["phase"] == "cancelled") {
      EXPECT_EQ(status.value("error", ""), "Comparison stopped: out of memory") << nth;
      EXPECT_TRUE(refused) << nth;
    } else {
      EXPECT_EQ(status.dump(), unhindered.dump()) << nth;
    }
    if (!refused) break;
  }
}

}  // namespace
}  // namespace heathmoor
