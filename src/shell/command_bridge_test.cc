/*
 * Drives CommandBridge::handle with requests built the way the page's bridge builds them, and
 * collects each answer in a vector, mostly with FakeRoute recording what reached each route. The
 * cases cover the origin check, how the content type picks the payload kind, routing through the
 * permission list, answering exactly once however the responder is used, answers made while memory
 * runs out, and large values fetched in parts. Most routes answer on the calling thread or drop
 * their responder before handle returns, so the answers are read right after the call.
 */
#include "shell/command_bridge.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/app_state.h"
#include "base/runtime.h"
#include "shell/shell_schemes.h"
#include "testing/allocation_count.h"

namespace heathmoor {
namespace {

// Stands in for a command side: records what reached it and answers as told.
struct FakeRoute {
  // Returned as the route's result; false leaves the bridge to answer with its own not-found or
  // not-supported text, after the call was recorded.
  bool knows = true;
  // Given to the responder when set; with nullopt the responder is dropped unanswered and the
  // bridge's fallback text answers instead.
  std::optional<Result<std::string>> answer = Result<std::string>(std::string("null"));
  std::vector<std::pair<std::string, Payload>> calls;

  CommandRoute route() {
    return [this](std::string_view name, Payload payload, Responder respond) {
      calls.emplace_back(std::string(name), payload);
      if (!knows) return false;
      if (answer) respond(*answer);
      return true;
    };
  }
};

struct Bridged {
  PermissionList permissions = default_permission_list();
  FakeRoute builtins;
  FakeRoute program;

  // A new bridge for each call, so held parts and answer numbers start afresh; the answers are
  // complete once handle returns, because the route's copy and handle's own copy of the responder
  // are gone by then.
  std::vector<ChannelAnswer> call(ChannelRequest request) {
    CommandBridge bridge(permissions, builtins.route(), program.route());
    std::vector<ChannelAnswer> answers;
    bridge.handle(std::move(request), [&answers](ChannelAnswer answer) { answers.push_back(std::move(answer)); });
    return answers;
  }
};

ChannelRequest page_call(std::string command, std::string body = "{}",
                         std::optional<std::string> type = "application/json") {
  // The origin matches the page's own, so every call made this way passes the origin check unless
  // a test changes it.
  return ChannelRequest{"POST", "ipc://localhost/" + command, "heathmoor://localhost", std::move(type),
                        std::move(body)};
}

std::optional<std::string> header(const ChannelAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(CommandBridge, RefusesEveryOriginButThePagesAndDispatchesNothing) {
  for (std::optional<std::string> origin : std::vector<std::optional<std::string>>{
           "http://localhost", "heathmoor://evil", "null", "ipc://localhost", std::nullopt}) {
    Bridged bridged;
    ChannelRequest request = page_call("start_scan");
    request.origin = origin;
    std::vector<ChannelAnswer> answers = bridged.call(request);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 403) << origin.value_or("(none)");
    EXPECT_FALSE(header(answers[0], "Access-Control-Allow-Origin"));
    EXPECT_TRUE(bridged.program.calls.empty());
    EXPECT_TRUE(bridged.builtins.calls.empty());
  }
}

TEST(CommandBridge, ABodyThatIsNotDeclaredJsonReachesTheCommandAsBytes) {
  // The explicit length keeps the bytes after the leading zero byte; the data must arrive
  // unchanged whatever kind the content type gives it.
  const std::string raw("\x00\x01{\"scanId\":1}", 14);
  struct Case {
    std::optional<std::string> content_type;
    Payload::Kind kind;
  };
  // The media type is compared case-insensitively as a prefix, so parameters such as a charset
  // still give JSON; a missing or any other type gives bytes.
  for (const Case& row : {Case{"application/octet-stream", Payload::Kind::bytes},
                          Case{std::nullopt, Payload::Kind::bytes}, Case{"text/plain", Payload::Kind::bytes},
                          Case{"application/json", Payload::Kind::json},
                          Case{"Application/JSON; charset=utf-8", Payload::Kind::json}}) {
    Bridged bridged;
    bridged.call(page_call("scan_status", raw, row.content_type));
    ASSERT_EQ(bridged.program.calls.size(), 1u);
    EXPECT_EQ(bridged.program.calls[0].second.kind, row.kind) << row.content_type.value_or("(none)");
    EXPECT_EQ(bridged.program.calls[0].second.data, raw);
  }
}

TEST(CommandBridge, AnswersCarryTheValueOrTheErrorTextForThePageOrigin) {
  Bridged bridged;
  bridged.program.answer = Result<std::string>(std::string("{\"scanId\":1}"));
  std::vector<ChannelAnswer> value = bridged.call(page_call("scan_status"));
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0].status, 200);
  EXPECT_EQ(value[0].content_type, "application/json");
  EXPECT_EQ(value[0].body, "{\"scanId\":1}");
  EXPECT_EQ(header(value[0], "Access-Control-Allow-Origin"), "heathmoor://localhost");

  bridged.program.answer = Result<std::string>(Error{"No scan yet"});
  std::vector<ChannelAnswer> error = bridged.call(page_call("scan_status"));
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0].status, 400);
  EXPECT_EQ(error[0].body, "No scan yet");
  EXPECT_EQ(header(error[0], "Access-Control-Allow-Origin"), "heathmoor://localhost");
}

TEST(CommandBridge, RoutesBuiltInsThroughThePermissionListAndTheRestToTheProgram) {
  struct Case {
    const char* uri_name;
    bool builtin_knows;
    bool program_knows;
    const char* reached;  // "builtin", "program" or "none"
    const char* refusal;  // the text the page reads, or "" when answered
  };
  // The encoded name decodes to the one above; the default permission list grants dialog open but
  // not dialog message or unknown plug-in names, and a refused built-in reaches no route at all.
  const Case cases[] = {
      {"plugin:dialog|open", true, true, "builtin", ""},
      {"plugin%3Adialog%7Copen", true, true, "builtin", ""},
      {"plugin:dialog|message", true, true, "none", "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:nothing|at_all", true, true, "none", "Command plugin:nothing|at_all not allowed by ACL"},
      {"plugin:app|version", false, true, "builtin", "Command plugin:app|version is not supported by this shell"},
      {"start_scan", true, true, "program", ""},
      {"Start_scan", true, false, "program", "Command Start_scan not found"},
      {"start_scan%20", true, false, "program", "Command start_scan  not found"},
  };
  // Names are used as decoded: Start_scan is looked up as written, and a trailing %20 becomes a
  // space that shows in the not-found text as two spaces.
  for (const Case& row : cases) {
    Bridged bridged;
    bridged.builtins.knows = row.builtin_knows;
    bridged.program.knows = row.program_knows;
    std::vector<ChannelAnswer> answers = bridged.call(page_call(row.uri_name));
    ASSERT_EQ(answers.size(), 1u) << row.uri_name;
    // Each row reaches at most one route, and a built-in that the route cannot start still counts
    // as reached.
    EXPECT_EQ(bridged.builtins.calls.size(), std::string_view(row.reached) == "builtin" ? 1u : 0u) << row.uri_name;
    EXPECT_EQ(bridged.program.calls.size(), std::string_view(row.reached) == "program" ? 1u : 0u) << row.uri_name;
    if (*row.refusal == '\0') {
      EXPECT_EQ(answers[0].status, 200) << row.uri_name;
    } else {
      EXPECT_EQ(answers[0].status, 400) << row.uri_name;
      EXPECT_EQ(answers[0].body, row.refusal);
    }
  }
}

// Uses the program's real command handler, whose answer is awaited through a promise with a
// bounded wait rather than read right after handle.
TEST(CommandBridge, ABytesPayloadReachesTheProgramsCommandsAsTheirArgumentError) {
  AppState app;
  Runtime runtime;
  CommandHandler handler(app, default_platform(), runtime);
  PermissionList permissions = default_permission_list();
  CommandBridge bridge(
      permissions, [](std::string_view, Payload, Responder) { return false; },
      [&handler](std::string_view name, Payload payload, Responder respond) {
        return handler.handle(name, std::move(payload), std::move(respond));
      });
  std::promise<ChannelAnswer> answered;
  bridge.handle(page_call("scan_status", R"({"scanId":1})", "application/octet-stream"),
                [&answered](ChannelAnswer answer) { answered.set_value(std::move(answer)); });
  std::future<ChannelAnswer> answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ChannelAnswer refusal = answer.get();
  EXPECT_EQ(refusal.status, 400);
  EXPECT_EQ(refusal.body,
            "invalid args `scanId` for command `scan_status`: command scan_status expected a value for key scanId "
            "but the IPC call used a bytes payload");
  // The scan counter still at zero shows that the command stopped at its arguments.
  EXPECT_EQ(app.next_scan_id.load(), 0u);
}

// twice shows the second answer dropped, later an answer from another thread, and dropped the text
// that the last responder copy sends when it goes unanswered.
TEST(CommandBridge, AnswersOnceWhateverTheCommandDoesWithItsResponder) {
  Bridged bridged;
  CommandBridge bridge(bridged.permissions, bridged.builtins.route(),
                       [](std::string_view name, Payload, Responder respond) {
                         if (name == "twice") {
                           respond(std::string("1"));
                           respond(std::string("2"));
                         } else if (name == "later") {
                           // Joined before the route returns, so the answer is in the vector when
                           // handle returns.
                           std::thread([respond] { respond(std::string("\"late\"")); }).join();
                         }
                         return true;  // "dropped" lets go of its responder without answering
                       });
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
           {"twice", "1"}, {"later", "\"late\""}, {"dropped", "The command ended without an answer"}}) {
    std::vector<ChannelAnswer> answers;
    bridge.handle(page_call(name), [&answers](ChannelAnswer answer) { answers.push_back(std::move(answer)); });
    ASSERT_EQ(answers.size(), 1u) << name;
    EXPECT_EQ(answers[0].body, body);
  }
}

// A command may end without an answer because memory ran out: its last
// responder, let go while nothing can be allocated, still answers, with the
// text made when the call came.
TEST(CommandBridge, ACallLetGoWithoutMemoryIsStillAnswered) {
  Bridged bridged;
  Responder kept;
  CommandBridge bridge(bridged.permissions, bridged.builtins.route(),
                       [&kept](std::string_view, Payload, Responder respond) {
                         kept = std::move(respond);
                         return true;
                       });
  std::vector<ChannelAnswer> answers;
  // Reserved beforehand so that push_back in the answer callback does not allocate while
  // allocations are refused.
  answers.reserve(1);  // the answer arrives while nothing can be allocated
  bridge.handle(page_call("kept"), [&answers](ChannelAnswer answer) { answers.push_back(std::move(answer)); });
  ASSERT_TRUE(answers.empty());
  {
    testing::RefusedAllocations refused(1, true);
    // Letting go of the last responder copy runs OnceAnswer's destructor, which sends the answer
    // prepared when the call came.
    kept = nullptr;
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 400);
  EXPECT_EQ(answers[0].body, "The command ended without an answer");
}

// Memory that runs out while a command's answer is made and sent, at each
// allocation in turn: the call is still answered, once, with its value or
// by the responder's last copy with the text made when the call came. A
// call left pending would stop a page that asks again only once answered.
TEST(CommandBridge, AnAnswerThatMemoryRunsOutForIsStillAnsweredOnce) {
  Bridged bridged;
  // Each round refuses allocations from the nth one on, moving one later each time, until a round
  // hits no refusal at all; so every allocation on the answer path fails once.
  for (size_t nth = 1;; ++nth) {
    SCOPED_TRACE("allocations refused from " + std::to_string(nth));
    ASSERT_LT(nth, 10'000u) << "the answer never stopped allocating";
    bool refused = false;
    CommandBridge bridge(bridged.permissions, bridged.builtins.route(),
                         [&](std::string_view, Payload, Responder respond) {
                           testing::RefusedAllocations refusal(nth, true);
                           try {
                             // A bad_alloc may come before OnceAnswer::give is reached, while the
                             // outcome is built; give itself catches and clears its answered flag,
                             // so either way the last responder copy can still answer.
                             respond(std::string("\"value\""));
                           } catch (const std::bad_alloc&) {
                             // as the command handler drops an answer that it could not give
                           }
                           // Read before the refusal ends; a round with nothing refused means the
                           // answer was made without reaching the nth allocation, and the loop
                           // stops.
                           refused = refusal.refused();
                           return true;
                         });
    std::vector<ChannelAnswer> answers;
    bridge.handle(page_call("answered"), [&answers](ChannelAnswer answer) { answers.push_back(std::move(answer)); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].body == "\"value\"" || answers[0].body == "The command ended without an answer")
        << answers[0].body;
    if (!refused) break;
  }
}

TEST(CommandBridge, AValueLargerThanOnePartIsFetchedInPartsByThePageAlone) {
  // 2 * kPartBytes + 4 bytes of ASCII, so no cut moves: parts of kPartBytes, kPartBytes and 4
  // bytes, hence three.
  const std::string value = "[\"" + std::string(2 * AnswerParts::kPartBytes, 'x') + "\"]";
  Bridged bridged;
  CommandBridge bridge(bridged.permissions, bridged.builtins.route(),
                       [&value](std::string_view, Payload, Responder respond) {
                         respond(value);
                         return true;
                       });
  const auto call = [&bridge](ChannelRequest request) {
    std::vector<ChannelAnswer> answers;
    bridge.handle(std::move(request), [&answers](ChannelAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(answers.size(), 1u);
    return answers.at(0);
  };
  const ChannelAnswer held = call(page_call("comparison_status"));
  EXPECT_EQ(held.status, 200);
  EXPECT_EQ(held.content_type, kPartsContentType);
  EXPECT_EQ(header(held, "Access-Control-Allow-Origin"), "heathmoor://localhost");
  // Answer 1, because this bridge's AnswerParts numbers its first held answer 1.
  ASSERT_EQ(held.body, R"({"answer":1,"parts":3})");

  // A foreign origin is refused before the part is looked up, so part 0 is still held for the loop
  // below.
  ChannelRequest foreign = page_call("part/1/0", "");
  foreign.origin = "http://localhost";
  EXPECT_EQ(call(foreign).status, 403);
  std::string joined;
  for (const char* part : {"part/1/0", "part/1/1", "part/1/2"}) {
    const ChannelAnswer answer = call(page_call(part, ""));
    EXPECT_EQ(answer.status, 200) << part;
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "heathmoor://localhost");
    joined += answer.body;
  }
  EXPECT_EQ(joined, value);
  // The last part let the answer go, so a repeat is answered 404.
  const ChannelAnswer gone = call(page_call("part/1/0", ""));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "This answer is no longer held");
}

// The preflight is answered for the page's origin without reaching a route; any method but POST
// and OPTIONS gets 405.
TEST(CommandBridge, AnswersThePreflightAndRefusesOtherMethods) {
  Bridged bridged;
  ChannelRequest preflight = page_call("start_scan");
  preflight.method = "OPTIONS";
  std::vector<ChannelAnswer> answers = bridged.call(preflight);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 204);
  EXPECT_EQ(header(answers[0], "Access-Control-Allow-Origin"), "heathmoor://localhost");
  EXPECT_EQ(header(answers[0], "Access-Control-Allow-Headers"), "Content-Type");

  ChannelRequest get = page_call("start_scan");
  get.method = "GET";
  answers = bridged.call(get);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 405);
  EXPECT_TRUE(bridged.program.calls.empty());
}

}  // namespace
}  // namespace heathmoor
