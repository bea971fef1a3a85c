#include "duplicates/comparison_commands.h"

#include <gtest/gtest.h>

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
// groups found since its last poll; every other field is the whole record's.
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
  for (uint64_t first : {0u, 1u, 3u, 4u}) {
    Json tail = status_from(first);
    Json expected = whole;
    expected["groups"] = Json::array();
    for (uint64_t id = first; id < 3; ++id) expected["groups"].push_back(whole["groups"][id]);
    EXPECT_EQ(tail, expected) << "firstGroup " << first;
  }
  EXPECT_EQ(status_from(UINT64_MAX)["groups"], Json::array());

  const std::string prefix = "invalid args `firstGroup` for command `comparison_status`: ";
  const std::string range = "an unsigned integer from 0 to 18446744073709551615";
  for (const auto& [value, detail] : std::vector<std::pair<Json, std::string>>{
           {-1, "invalid value: found integer -1, expected " + range},
           {"1", "invalid type: found string \"1\", expected " + range},
           {nullptr, "invalid type: found null, expected " + range},
           {1.5, "invalid type: found floating-point number 1.5, expected " + range},
       }) {
    EXPECT_EQ(error_of(backend.call("comparison_status", Json{{"scanId", scan_id}, {"firstGroup", value}}.dump())),
              prefix + detail);
  }
}

}  // namespace
}  // namespace heathmoor
