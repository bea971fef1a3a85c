#include "shell/command_bridge.h"

#include <atomic>
#include <charconv>
#include <memory>

#include "shell/percent_decoding.h"
#include "shell/shell_schemes.h"

namespace heathmoor {
namespace {

ChannelAnswer answer_for_page(int status, std::string content_type, std::string body) {
  return ChannelAnswer{status, std::move(content_type), std::move(body),
                       {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}}};
}

ChannelAnswer answer_of(Result<std::string> outcome) {
  if (outcome) return answer_for_page(200, "application/json", std::move(*outcome));
  return answer_for_page(400, "text/plain; charset=utf-8", outcome.error().text);
}

// Shared by every copy of one call's responder: the first answer goes to the
// page, later ones are dropped, and if no copy ever answers, the last one to
// go answers for it, so no promise of the page stays pending forever.
//
// That last answer is made with the call, not when it is needed: a command
// that ended without one may have ended because memory ran out, and a
// destructor that allocates then ends the process.
class OnceAnswer {
 public:
  explicit OnceAnswer(std::function<void(ChannelAnswer)> answer)
      : answer_(std::move(answer)), unanswered_(answer_of(Error{"The command ended without an answer"})) {}
  OnceAnswer(const OnceAnswer&) = delete;
  OnceAnswer& operator=(const OnceAnswer&) = delete;
  ~OnceAnswer() {
    if (answered_.exchange(true)) return;
    try {
      answer_(std::move(unanswered_));
    } catch (...) {
      // Nothing is left to answer with; the page's call stays pending.
    }
  }

  // An answer that could not be made or sent (memory ran out on the way)
  // went nowhere: the last copy then answers with the one made with the
  // call, for a page that waits for every answer before it asks again.
  void give(Result<std::string> outcome) {
    if (answered_.exchange(true)) return;
    try {
      answer_(answer_of(std::move(outcome)));
    } catch (...) {
      answered_ = false;
    }
  }

 private:
  std::function<void(ChannelAnswer)> answer_;
  ChannelAnswer unanswered_;
  std::atomic<bool> answered_{false};
};

std::optional<std::string> command_name(std::string_view uri) {
  std::string prefix = std::string(kCommandOrigin) + "/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  uri.remove_prefix(prefix.size());
  return percent_decoded(uri.substr(0, uri.find_first_of("?#")));
}

struct PartAddress {
  std::uint64_t answer;
  std::size_t part;
};

// ipc://localhost/part/N/K. Its slashes keep it apart from every command's
// address, whose name the page's bridge percent-encodes.
std::optional<PartAddress> part_address(std::string_view uri) {
  const std::string prefix = std::string(kCommandOrigin) + "/part/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  uri.remove_prefix(prefix.size());
  PartAddress address{};
  const char* end = uri.data() + uri.size();
  auto [after_answer, answer_error] = std::from_chars(uri.data(), end, address.answer);
  if (answer_error != std::errc{} || after_answer == end || *after_answer != '/') return std::nullopt;
  auto [after_part, part_error] = std::from_chars(after_answer + 1, end, address.part);
  if (part_error != std::errc{} || after_part != end) return std::nullopt;
  return address;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Payload payload_of(const std::optional<std::string>& content_type, std::string body) {
  bool json = content_type && starts_with_ignoring_case(*content_type, "application/json");
  return Payload{json ? Payload::Kind::json : Payload::Kind::bytes, std::move(body)};
}

CommandBridge::CommandBridge(const PermissionList& permissions, CommandRoute builtins, CommandRoute program)
    : permissions_(permissions), builtins_(std::move(builtins)), program_(std::move(program)) {}

void CommandBridge::handle(ChannelRequest request, std::function<void(ChannelAnswer)> answer) const {
  // Without an allowed origin a foreign page can neither call nor read.
  if (request.origin != kPageOrigin) {
    answer(ChannelAnswer{403, "text/plain; charset=utf-8", "Only the Heathmoor page may call commands", {}});
    return;
  }
  if (request.method == "OPTIONS") {
    ChannelAnswer preflight = answer_for_page(204, "text/plain; charset=utf-8", "");
    preflight.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    answer(std::move(preflight));
    return;
  }
  if (request.method != "POST") {
    answer(answer_for_page(405, "text/plain; charset=utf-8", "Commands are called with POST"));
    return;
  }
  if (std::optional<PartAddress> part = part_address(request.uri)) {
    std::optional<std::string> text = parts_.take(part->answer, part->part);
    answer(text ? answer_for_page(200, "text/plain; charset=utf-8", std::move(*text))
                : answer_for_page(404, "text/plain; charset=utf-8", "This answer is no longer held"));
    return;
  }
  std::optional<std::string> name = command_name(request.uri);
  if (!name) {
    answer(answer_for_page(404, "text/plain; charset=utf-8", "No command channel at " + request.uri));
    return;
  }

  auto once = std::make_shared<OnceAnswer>(
      [this, answer = std::move(answer)](ChannelAnswer whole) { answer(held_in_parts_if_large(std::move(whole))); });
  Responder respond = [once](Result<std::string> outcome) { once->give(std::move(outcome)); };
  Payload payload = payload_of(request.content_type, std::move(request.body));
  if (is_builtin_command(*name)) {
    if (!permissions_.grants(*name)) {
      respond(Error{not_allowed_by_acl(*name)});
    } else if (!builtins_(*name, std::move(payload), respond)) {
      respond(Error{"Command " + *name + " is not supported by this shell"});
    }
  } else if (!program_(*name, std::move(payload), respond)) {
    respond(Error{command_not_found(*name)});
  }
}

ChannelAnswer CommandBridge::held_in_parts_if_large(ChannelAnswer whole) const {
  if (whole.status != 200 || AnswerParts::fits_in_one_part(whole.body)) return whole;
  const AnswerParts::Held held = parts_.hold(std::move(whole.body));
  return answer_for_page(200, std::string(kPartsContentType),
                         "{\"answer\":" + std::to_string(held.answer) + ",\"parts\":" + std::to_string(held.parts) + "}");
}

}  // namespace heathmoor
