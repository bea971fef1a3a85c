#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch.h"
#include "shell/answer_parts.h"
#include "shell/permission_list.h"

namespace heathmoor {

// One request of the command channel, as the web view delivered it.
struct ChannelRequest {
  std::string method;
  std::string uri;  // ipc://localhost/ and the percent-encoded command name
  std::optional<std::string> origin;
  std::optional<std::string> content_type;
  std::string body;
};

// What the command channel answers: 200 with the command's JSON value, 400
// with the error text the page shows, or a refusal of the request itself.
struct ChannelAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Starts a command when it knows the name (then it returns true and calls
// the responder once, from any thread); false, without calling it, otherwise.
using CommandRoute = std::function<bool(std::string_view name, Payload payload, Responder respond)>;

// Routes the page's calls: built-in commands of the shell through the
// permission list to the shell's plug-ins, every other name to the program's
// command handler. Only the page's own origin may call; its answers carry
// Access-Control-Allow-Origin for that origin alone. A value larger than one
// part is held in parts (see kPartsContentType). Thread-safe; it outlives
// the answers of the calls it handles.
class CommandBridge {
 public:
  CommandBridge(const PermissionList& permissions, CommandRoute builtins, CommandRoute program);

  // Calls answer exactly once, on this thread or on the thread that finished
  // the command; a command that lets go of its responder without answering is
  // answered with an error text.
  void handle(ChannelRequest request, std::function<void(ChannelAnswer)> answer) const;

 private:
  ChannelAnswer held_in_parts_if_large(ChannelAnswer whole) const;

  const PermissionList& permissions_;
  CommandRoute builtins_;
  CommandRoute program_;
  mutable AnswerParts parts_;
};

// The payload of a request body: JSON when the content type says so, raw
// bytes otherwise.
Payload payload_of(const std::optional<std::string>& content_type, std::string body);

}  // namespace heathmoor
