#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/dispatch.h"
#include "base/app_state.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "platform/platform.h"

namespace heathmoor::testing {

// Forwards every call and keeps count of the detached threads it starts.
// A scan or comparison thread goes on using the platform it was started
// with, which a test owns; counting them lets the test wait until none is
// left before that platform goes away.
class ThreadCountingPlatform : public PlatformWrapper {
 public:
  explicit ThreadCountingPlatform(Platform& inner) : PlatformWrapper(inner), inner_(inner) {}

  std::unique_ptr<DirectoryListing> list_directory_without_links(const std::string& path) override {
    return inner_.list_directory_without_links(path);
  }
  Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) override;

  // False when threads are still running after the deadline.
  bool wait_until_no_threads(std::chrono::seconds deadline);

 private:
  void thread_ended();

  Platform& inner_;
  std::mutex mutex_;
  std::condition_variable ended_;
  size_t running_ = 0;
};

// The back end as the page reaches it: a command handler over a fresh
// AppState, called by name with JSON text. Destruction waits for the scan and
// comparison threads its commands started.
class Backend {
 public:
  explicit Backend(Platform& os = default_platform());
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Calls the command and waits for its answer: the JSON text or the error
  // text. Fails the test when the handler does not know the name or no
  // answer comes within a generous deadline.
  Result<std::string> call(std::string_view name, std::string_view json_payload = "{}");
  Result<std::string> call_with_bytes(std::string_view name);
  bool knows(std::string_view name);

  // A successful answer, parsed; fails the test on an error answer.
  Json value(std::string_view name, std::string_view json_payload = "{}");
  // Polls scan_status until the scan's phase is no longer "scanning".
  Json wait_for_scan(uint64_t scan_id);

  AppState& app() { return app_; }

 private:
  Result<std::string> call(std::string_view name, Payload payload);

  ThreadCountingPlatform os_;
  AppState app_;
  Runtime runtime_;
  CommandHandler handler_;
};

}  // namespace heathmoor::testing
