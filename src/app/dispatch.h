#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/app_state.h"
#include "base/result.h"
#include "base/runtime.h"
#include "platform/platform.h"

namespace heathmoor {

// The arguments of one call as the page sent them: normally a JSON object of
// camelCase keys, or raw bytes, which no command accepts.
struct Payload {
  enum class Kind { json, bytes };
  Kind kind = Kind::json;
  std::string data;
};

// Answers one call: compact JSON text, or the error text the page shows.
using Responder = std::function<void(Result<std::string>)>;

// Routes a call of the program's own commands to its command task.
class CommandHandler {
 public:
  CommandHandler(AppState& app, Platform& os, Runtime& runtime);

  // When name is one of the program's commands (byte for byte), starts its
  // task on the runtime and returns true; the task calls respond at most
  // once, on a worker thread, and an error text it gives is valid UTF-8 (each
  // byte of an invalid sequence written as \xHH). When memory runs out before
  // the task is queued, respond is called here with "Command NAME failed: out
  // of memory". respond goes uncalled only where memory ran out for the
  // answer itself: then its last copy, released, stands for the answer.
  // Otherwise returns false and never calls respond. Never throws or blocks;
  // safe from any thread.
  bool handle(std::string_view name, Payload payload, Responder respond);

 private:
  AppState& app_;
  Platform& os_;
  Runtime& runtime_;
};

// The refusal for a name that is no command: "Command NAME not found".
std::string command_not_found(std::string_view name);

}  // namespace heathmoor
