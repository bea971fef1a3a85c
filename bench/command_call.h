#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch.h"
#include "base/result.h"

namespace heathmoor::bench {

// Sends one command and waits for its answer, as the page's bridge does. A
// call whose responder is let go unanswered (memory ran out for the answer
// itself) is answered with that fact: only the responder holds the promise,
// so its last copy breaks it, and the wait never outlasts the call.
inline Result<std::string> call_command(CommandHandler& handler, std::string_view name, std::string payload) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> ready = answer->get_future();
  Responder respond = [answer = std::move(answer)](Result<std::string> result) {
    answer->set_value(std::move(result));
  };
  const bool known = handler.handle(name, Payload{Payload::Kind::json, std::move(payload)}, std::move(respond));
  if (!known) return Error{command_not_found(name)};
  try {
    return ready.get();
  } catch (const std::future_error&) {
    return Error{"The command ended without an answer"};
  }
}

}  // namespace heathmoor::bench
