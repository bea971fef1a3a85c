#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/app_state.h"
#include "base/runtime.h"
#include "platform/paths.h"
#include "testing/allocation_count.h"
#include "testing/command_call.h"
#include "testing/platforms.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;

TEST(Dispatch, OnlyExactCommandNamesAreHandled) {
  Backend backend;
  EXPECT_TRUE(backend.knows("scan_status"));
  for (const char* name : {"Start_scan", "start_scan ", "START_SCAN", "", "start-scan", "plugin:dialog|open"}) {
    EXPECT_FALSE(backend.knows(name)) << name;
  }
  EXPECT_EQ(command_not_found("Start_scan"), "Command Start_scan not found");
}

struct ArgumentCase {
  const char* label;
  const char* payload;
  const char* error;
};

TEST(Dispatch, ArgumentErrorsNameTheKeyAndWhatWasWrong) {
  const ArgumentCase cases[] = {
      {"missing", "{}",
       "invalid args `scanId` for command `scan_status`: command scan_status missing required key scanId"},
      {"not an object", "[1]",
       "invalid args `scanId` for command `scan_status`: command scan_status missing required key scanId"},
      {"key case", R"({"scanid":1})",
       "invalid args `scanId` for command `scan_status`: command scan_status missing required key scanId"},
      {"string", R"({"scanId":"3"})",
       "invalid args `scanId` for command `scan_status`: invalid type: found string \"3\", expected an "
       "unsigned integer from 0 to 18446744073709551615"},
      {"negative", R"({"scanId":-1})",
       "invalid args `scanId` for command `scan_status`: invalid value: found integer -1, expected an "
       "unsigned integer from 0 to 18446744073709551615"},
      {"fraction", R"({"scanId":3.0})",
       "invalid args `scanId` for command `scan_status`: invalid type: found floating-point number 3.0, "
       "expected an unsigned integer from 0 to 18446744073709551615"},
      {"too large", R"({"scanId":18446744073709551616})",
       "invalid args `scanId` for command `scan_status`: invalid type: found floating-point number "
       "1.8446744073709552e+19, expected an unsigned integer from 0 to 18446744073709551615"},
      {"null", R"({"scanId":null})",
       "invalid args `scanId` for command `scan_status`: invalid type: found null, expected an unsigned "
       "integer from 0 to 18446744073709551615"},
      {"boolean", R"({"scanId":true})",
       "invalid args `scanId` for command `scan_status`: invalid type: found boolean true, expected an "
       "unsigned integer from 0 to 18446744073709551615"},
      {"not JSON", "{",
       "invalid args `scanId` for command `scan_status`: the payload is not JSON: "
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing "
       "object key - unexpected end of input; expected string literal"},
  };
  Backend backend;
  for (const ArgumentCase& row : cases) {
    Result<std::string> answer = backend.call("scan_status", row.payload);
    ASSERT_FALSE(answer) << row.label;
    EXPECT_EQ(answer.error().text, row.error) << row.label;
  }
  Result<std::string> bytes = backend.call_with_bytes("cancel_scan");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text,
            "invalid args `scanId` for command `cancel_scan`: command cancel_scan expected a value for key "
            "scanId but the IPC call used a bytes payload");
}

TEST(Dispatch, ValidArgumentsReachTheCommandAndExtraKeysAreIgnored) {
  Backend backend;
  for (const char* payload : {R"({"scanId":0})", R"({"scanId":18446744073709551615})",
                              R"({"extra":"x","scanId":3})"}) {
    Result<std::string> answer = backend.call("scan_status", payload);
    ASSERT_FALSE(answer) << payload;
    EXPECT_EQ(answer.error().text, "No scan yet") << payload;
  }
}

// JSON's -0 is the integer 0 (the reader keeps its sign and calls it a
// signed integer), so every unsigned argument takes it.
TEST(Dispatch, MinusZeroIsZeroForEveryUnsignedArgument) {
  Backend backend;
  const std::pair<const char*, const char*> calls[] = {
      {"scan_status", R"({"scanId":-0})"},
      {"get_item", R"({"scanId":0,"itemId":-0})"},
      {"recycle_items", R"({"scanId":-0,"itemIds":[1,-0]})"},
      {"get_view", R"({"query":{"scanId":-0,"folder":-0,"search":"","extension":"","minSize":-0,"sort":"size",)"
                   R"("descending":true,"offset":-0,"limit":-0,"recursive":false,"allocated":false,"olderDays":-0}})"},
      {"get_view", R"({"query":[-0,-0,"","",-0,"size",true,-0,-0,false,false,-0]})"},
  };
  for (const auto& [command, payload] : calls) {
    Result<std::string> answer = backend.call(command, payload);
    ASSERT_FALSE(answer) << payload;
    EXPECT_EQ(answer.error().text, "No scan yet") << payload;
  }
}

// The reader's message quotes what it last read, raw: error texts must stay
// valid UTF-8 all the same, as display forms are.
TEST(Dispatch, ErrorTextsAreValidUtf8) {
  Backend backend;
  Result<std::string> answer = backend.call("scan_status", "{\"scanId\":\xFF\xC3(}");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text.find("\xFF"), std::string::npos) << answer.error().text;
  EXPECT_EQ(answer.error().text, display_form(answer.error().text));
  EXPECT_NE(answer.error().text.find("\\xFF"), std::string::npos) << "each bad byte written out";
}

TEST(Dispatch, ARefusedArgumentUsesUpNoScanId) {
  Backend backend;
  Result<std::string> answer = backend.call("start_scan", R"({"path":5})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text,
            "invalid args `path` for command `start_scan`: invalid type: found integer 5, expected a string");
  EXPECT_EQ(backend.app().next_scan_id.load(), 0u);
}

// A failure inside the scan slot's hold (here: the comparison slot is found
// broken while the new scan is being installed) breaks the scan slot too,
// since its state may be half-changed; every later lookup says so.
TEST(Dispatch, ACommandMeetingABrokenLockStillAnswers) {
  Backend backend;
  try {
    auto held = backend.app().comparison.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  testing::TempTree tree;
  Result<std::string> answer = backend.call("start_scan", Json{{"path", tree.root()}}.dump());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text,
            "Command start_scan failed: a shared state lock was left broken by an earlier failure");

  Result<std::string> status = backend.call("scan_status", R"({"scanId":1})");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text, "Scan state unavailable");
}

// What one call's responder was given, and whether its last copy was let go.
struct CallRecord {
  CallRecord() { answers.reserve(2); }  // so that answering allocates nothing

  // A responder that records here; once its last copy is let go, the record
  // says so.
  Responder responder();
  // Waits for that, 30 s at most; the answers are then the test's alone.
  bool wait_until_released() {
    std::unique_lock<std::mutex> lock(mutex);
    return released_signal.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
  }

  std::mutex mutex;
  std::condition_variable released_signal;
  std::vector<Result<std::string>> answers;
  bool released = false;
};

// Held by the responder alone: marks the record once no copy is left.
class ReleaseMark {
 public:
  explicit ReleaseMark(CallRecord& record) : record_(record) {}
  ~ReleaseMark() {
    std::lock_guard<std::mutex> lock(record_.mutex);
    record_.released = true;
    record_.released_signal.notify_all();
  }

 private:
  CallRecord& record_;
};

Responder CallRecord::responder() {
  return [this, mark = std::make_shared<ReleaseMark>(*this)](Result<std::string> answer) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(std::move(answer));
  };
}

// Memory that runs out while a call is being queued, at each allocation in
// turn: the handler never throws into its caller (the shell's callback), and
// the call is answered at most once, with the failure's text, or left to the
// responder's last copy when even that answer could not be made.
TEST(Dispatch, ACallThatRunsOutOfMemoryWhileQueuedIsAnsweredOrLeftToItsResponder) {
  AppState app;
  Runtime runtime;
  CommandHandler handler(app, default_platform(), runtime);
  for (size_t nth = 1; nth <= 12; ++nth) {
    CallRecord record;
    Payload payload{Payload::Kind::json, "{}"};
    Responder respond = record.responder();
    bool refused = false;
    {
      testing::RefusedAllocations refusing(nth);  // moving the arguments in allocates nothing
      EXPECT_NO_THROW(EXPECT_TRUE(handler.handle("list_drives", std::move(payload), std::move(respond)))) << nth;
      refused = refusing.refused();
    }
    ASSERT_TRUE(record.wait_until_released()) << nth << ": the responder was never let go";
    ASSERT_LE(record.answers.size(), 1u) << nth;
    if (!refused) {
      EXPECT_EQ(record.answers.size(), 1u) << nth;
    } else if (!record.answers.empty() && !record.answers.front()) {
      EXPECT_EQ(record.answers.front().error().text, "Command list_drives failed: out of memory") << nth;
    }
  }
}

// An answer as one text, to compare answers by.
std::string text_of(const std::optional<Result<std::string>>& answer) {
  if (!answer) return "no answer";
  return *answer ? "answer " + **answer : "error " + answer->error().text;
}

// A handler whose commands run on one thread, so that a test can refuse the
// Nth allocation that a call makes there. Scans and comparisons run on
// threads of their own, unrefused.
class OneCommandThread {
 public:
  struct Outcome {
    std::optional<Result<std::string>> answer;  // nothing: left to the responder's last copy
    bool refused = false;                       // whether an allocation was refused
  };

  OneCommandThread()
      : one_thread_({{testing::ShortOfResources::Resource::threads, 2, testing::ShortOfResources::kEvery}}),
        runtime_(thread_start_of(one_thread_)),
        handler_(app_, default_platform(), runtime_) {}

  // Calls the command, refusing its nth allocation on the command thread
  // (none when nth is 0), and waits until its responder is let go. Fails
  // the test when it was answered twice.
  Outcome call(std::string_view name, std::string payload, size_t nth = 0) {
    CallRecord record;
    Responder respond = record.responder();
    runtime_.run_task([nth] { testing::arm_refusal(nth); });
    EXPECT_TRUE(handler_.handle(name, Payload{Payload::Kind::json, std::move(payload)}, std::move(respond)));
    std::promise<bool> refused;
    runtime_.run_task([&refused] { refused.set_value(testing::disarm_refusal()); });
    Outcome outcome;
    outcome.refused = refused.get_future().get();
    EXPECT_TRUE(record.wait_until_released()) << name << ": the responder was never let go";
    EXPECT_LE(record.answers.size(), 1u) << name;
    if (!record.answers.empty()) outcome.answer = std::move(record.answers.front());
    return outcome;
  }

  // The answer of a call that nothing refuses, which fails the test when it
  // is an error.
  Json value(std::string_view name, const Json& payload) {
    std::optional<Result<std::string>> answer = call(name, payload.dump()).answer;
    if (!answer || !*answer) {
      ADD_FAILURE() << name << ": " << (answer ? answer->error().text : "no answer");
      return Json();
    }
    return Json::parse(**answer);
  }

 private:
  testing::ShortOfResources one_thread_;
  AppState app_;
  Runtime runtime_;
  CommandHandler handler_;
};

// Memory that runs out while a command answers, at each allocation in turn
// until the call needs no more: a call is left to the responder's last copy
// only where the once-answer itself could not be made, at the first
// allocations; from there on every call is answered, with its own answer or
// with the failure's text, and nothing it read is changed, so the same call
// answers as before once memory is back. The error text of a refusal, which
// is written out once more, counts too.
TEST(Dispatch, MemoryThatRunsOutWhileACommandAnswersLeavesTheCallAnsweredAndTheRecordsAsTheyWere) {
  testing::TempTree tree;
  for (int i = 0; i < 12; ++i) tree.file("folder" + std::to_string(i % 3) + "/" + std::to_string(i), "same");
  OneCommandThread backend;
  const Json scan_id = backend.value("start_scan", Json{{"path", tree.root()}});
  while (backend.value("scan_status", Json{{"scanId", scan_id}})["phase"] == "scanning") std::this_thread::yield();
  EXPECT_TRUE(backend.value("start_comparison", Json{{"scanId", scan_id}}).is_null());
  while (backend.value("comparison_status", Json{{"scanId", scan_id}})["phase"] == "comparing") {
    std::this_thread::yield();
  }
  Json query = {{"scanId", scan_id}, {"folder", 0},        {"search", ""},       {"extension", ""},
                {"minSize", 0},      {"sort", "size"},     {"descending", true}, {"offset", 0},
                {"limit", 60},       {"recursive", true},  {"allocated", false}, {"olderDays", 0}};
  struct Call {
    const char* name;
    Json payload;
  };
  const Call calls[] = {
      {"start_scan", {{"path", "relative"}}},
      {"get_view", {{"query", query}}},
      {"get_item", {{"scanId", scan_id}, {"itemId", 1}}},
      {"scan_status", {{"scanId", scan_id}}},
      {"comparison_status", {{"scanId", scan_id}}},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    const std::optional<Result<std::string>> unhindered = backend.call(c.name, c.payload.dump()).answer;
    ASSERT_TRUE(unhindered.has_value());
    const std::string failed = "Command " + std::string(c.name) + " failed: out of memory";
    std::vector<size_t> unanswered;
    for (size_t nth = 1;; ++nth) {
      ASSERT_LT(nth, 100'000u) << "the call never stopped allocating";
      const OneCommandThread::Outcome outcome = backend.call(c.name, c.payload.dump(), nth);
      if (!outcome.answer) {
        unanswered.push_back(nth);
      } else if (!*outcome.answer && outcome.answer->error().text == failed) {
        EXPECT_TRUE(outcome.refused) << nth;
      } else {
        EXPECT_EQ(text_of(outcome.answer), text_of(unhindered)) << nth;
      }
      EXPECT_EQ(text_of(backend.call(c.name, c.payload.dump()).answer), text_of(unhindered))
          << nth << ": the records changed";
      if (!outcome.refused) break;
    }
    for (size_t i = 0; i < unanswered.size(); ++i) EXPECT_EQ(unanswered[i], i + 1) << "left unanswered";
  }
}

}  // namespace
}  // namespace heathmoor
