#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/json.h"
#include "app/result.h"
#include "app/runtime.h"
#include "platform/platform.h"

namespace heathmoor::testing {

// The back end as the page reaches it: a command handler over a fresh
// AppState, called by name with JSON text.
class Backend {
 public:
  explicit Backend(Platform& os = default_platform());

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

  AppState app_;
  Runtime runtime_;
  CommandHandler handler_;
};

}  // namespace heathmoor::testing
