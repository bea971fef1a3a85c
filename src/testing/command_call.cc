/*
 * Calls the command handler as the page would and waits for its asynchronous answer. Backend
 * builds a CommandHandler over its own AppState and Runtime and a ThreadCountingPlatform that
 * wraps the given platform. Each call hands the handler a responder that fulfils a promise, then
 * waits on the future with a deadline. The wrapper counts detached threads so that the Backend
 * destructor can wait for the scan and comparison threads before the members they use go away.
 */
#include "testing/command_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace heathmoor::testing {
namespace {

constexpr auto kAnswerDeadline = std::chrono::seconds(30);

}  // namespace

Result<void> ThreadCountingPlatform::start_detached_thread(std::size_t stack_bytes,
                                                           std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    // The count rises before the thread starts, so a thread that ends at once cannot let a waiter
    // see zero too early.
    ++running_;
  }
  Result<void> started = PlatformWrapper::start_detached_thread(stack_bytes, [this, body = std::move(body)] {
    body();
    thread_ended();
  });
  // A thread that failed to start never runs the wrapped body, so the count taken above is given
  // back here.
  if (!started) thread_ended();
  return started;
}

void ThreadCountingPlatform::thread_ended() {
  std::lock_guard lock(mutex_);
  --running_;
  ended_.notify_all();
}

bool ThreadCountingPlatform::wait_until_no_threads(std::chrono::seconds deadline) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, deadline, [this] { return running_ == 0; });
}

Backend::Backend(Platform& os) : os_(os), handler_(app_, os_, runtime_) {}

Backend::~Backend() {
  // Runs before any member is destroyed, so os_, app_ and runtime_ still exist for threads that
  // are finishing.
  if (!os_.wait_until_no_threads(kAnswerDeadline)) ADD_FAILURE() << "threads of the back end are still running";
}

Result<std::string> Backend::call(std::string_view name, Payload payload) {
  // Shared by the responder, so the promise outlives this call if the answer comes late or from
  // another thread.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> future = answer->get_future();
  const bool handled = handler_.handle(name, std::move(payload), [answer](Result<std::string> result) {
    answer->set_value(std::move(result));
  });
  if (!handled) {
    ADD_FAILURE() << "no command " << name;
    return Error{command_not_found(name)};
  }
  // A deadline instead of get(), so a command that never answers fails the test rather than
  // hanging it.
  if (future.wait_for(kAnswerDeadline) != std::future_status::ready) {
    ADD_FAILURE() << name << " was not answered";
    return Error{"no answer"};
  }
  return future.get();
}

Result<std::string> Backend::call(std::string_view name, std::string_view json_payload) {
  return call(name, Payload{Payload::Kind::json, std::string(json_payload)});
}

Result<std::string> Backend::call_with_bytes(std::string_view name) {
  return call(name, Payload{Payload::Kind::bytes, "\x01\x02"});
}

bool Backend::knows(std::string_view name) {
  // A known command really runs with an empty object as its payload; the answer is dropped.
  return handler_.handle(name, Payload{Payload::Kind::json, "{}"}, [](Result<std::string>) {});
}

Json Backend::value(std::string_view name, std::string_view json_payload) {
  Result<std::string> answer = call(name, json_payload);
  if (!answer) {
    ADD_FAILURE() << name << " failed: " << answer.error().text;
    // A null Json lets the caller go on after the failure has been recorded.
    return nullptr;
  }
  return Json::parse(*answer);
}

Json Backend::wait_for_scan(uint64_t scan_id) {
  const std::string payload = "{\"scanId\":" + std::to_string(scan_id) + "}";
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    Json status = value("scan_status", payload);
    // A null status from a failed call also ends the loop; the 2 ms sleep keeps polling from
    // spinning.
    if (status.is_null() || status["phase"] != "scanning") return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "scan " << scan_id << " did not end";
  return nullptr;
}

}  // namespace heathmoor::testing
