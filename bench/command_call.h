#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch.h"
#include "base/result.h"

namespace heathmoor::bench {

// One call's answer, shared by every copy of its responder: when no copy
// answered (memory ran out for the answer itself), the last one to go
// answers that. That answer is made with the call: a promise broken once
// memory ran out would allocate its error's text in a destructor, which
// ends the process.
struct CallAnswer {
  std::promise<Result<std::string>> promise;
  Result<std::string> unanswered = Error{"The command ended without an answer"};
  bool answered = false;

  ~CallAnswer() {
    if (!answered) promise.set_value(std::move(unanswered));
  }
  void give(Result<std::string> result) {
    answered = true;
    promise.set_value(std::move(result));
  }
};

// Sends one command and waits for its answer, as the page's bridge does.
inline Result<std::string> call_command(CommandHandler& handler, std::string_view name, std::string payload) {
  auto answer = std::make_shared<CallAnswer>();
  std::future<Result<std::string>> ready = answer->promise.get_future();
  Responder respond = [answer = std::move(answer)](Result<std::string> result) { answer->give(std::move(result)); };
  const bool known = handler.handle(name, Payload{Payload::Kind::json, std::move(payload)}, std::move(respond));
  if (!known) return Error{command_not_found(name)};
  return ready.get();
}

}  // namespace heathmoor::bench
