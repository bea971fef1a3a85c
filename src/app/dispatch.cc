#include "app/dispatch.h"

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "base/json.h"
#include "duplicates/comparison_commands.h"
#include "platform/paths.h"
#include "recycle/file_manager_commands.h"
#include "recycle/recycle_request.h"
#include "scan/locations.h"
#include "scan/scan_commands.h"
#include "views/view_query.h"

namespace heathmoor {
namespace {

struct Context {
  const Arguments& arguments;
  AppState& app;
  Platform& os;
  Runtime& runtime;
};

using CommandBody = Result<Json> (*)(const Context&);
// A command that answers later, from work of its own: it passes `answer` on
// and returns at once, so that no worker waits. answer is called once.
using Answer = std::function<void(Result<Json>)>;
using DeferredBody = void (*)(const Context&, Answer answer);
// A command whose answer is large writes it as JSON text itself, piece by
// piece, instead of building the whole document first.
using TextBody = Result<std::string> (*)(const Context&);

// Answers "Command NAME failed: " and the reason. Memory may be what ran
// out: an answer that cannot be made is left to the responder's last copy,
// which answers that the command ended without one.
void answer_failure(const std::function<void(Result<std::string>)>& answer_once, std::string_view name,
                    std::string_view reason) noexcept {
  try {
    std::string text = "Command ";
    text.append(name).append(" failed: ").append(reason);
    answer_once(Error{std::move(text)});
  } catch (...) {
  }
}

Result<Json> null_or_error(const Result<void>& outcome) {
  if (!outcome) return outcome.error();
  return Json(nullptr);
}

Result<Json> run_start_scan(const Context& call) {
  Result<std::string> path = call.arguments.string("path");
  if (!path) return path.error();
  Result<ScanId> id = start_scan(call.app, call.os, *path);
  if (!id) return id.error();
  return Json(*id);
}

Result<Json> run_scan_status(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  return scan_status(call.app, *id);
}

Result<Json> run_cancel_scan(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  return null_or_error(cancel_scan(call.app, *id));
}

Result<Json> run_start_comparison(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  return null_or_error(start_comparison(call.app, call.os, *id));
}

Result<std::string> run_comparison_status(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  Result<std::optional<uint64_t>> first_group = call.arguments.optional_unsigned_integer("firstGroup");
  if (!first_group) return first_group.error();
  Result<std::optional<uint64_t>> group_limit = call.arguments.optional_unsigned_integer("groupLimit");
  if (!group_limit) return group_limit.error();
  return comparison_status(call.app, *id, first_group->value_or(0), group_limit->value_or(UINT64_MAX));
}

Result<Json> run_cancel_comparison(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  return null_or_error(cancel_comparison(call.app, *id));
}

Result<Json> run_list_drives(const Context& call) {
  Json drives = Json::array();
  for (const DriveInfo& drive : list_drives(call.os)) drives.push_back(to_json(drive));
  return drives;
}

Result<Json> run_cleanup_targets(const Context& call) {
  Json targets = Json::array();
  for (const CleanupTarget& target : cleanup_targets(call.os)) targets.push_back(to_json(target));
  return targets;
}

Result<Json> run_get_view(const Context& call) {
  Result<ViewQuery> query = call.arguments.view_query("query");
  if (!query) return query.error();
  return get_view(call.app, *query, call.os);
}

Result<Json> run_get_item(const Context& call) {
  Result<uint64_t> scan_id = call.arguments.unsigned_integer("scanId");
  if (!scan_id) return scan_id.error();
  Result<uint64_t> item_id = call.arguments.unsigned_integer("itemId");
  if (!item_id) return item_id.error();
  return get_item(call.app, *scan_id, *item_id);
}

void run_recycle_items(const Context& call, Answer answer) {
  Result<uint64_t> scan_id = call.arguments.unsigned_integer("scanId");
  if (!scan_id) return answer(scan_id.error());
  Result<std::vector<uint64_t>> item_ids = call.arguments.unsigned_integers("itemIds");
  if (!item_ids) return answer(item_ids.error());
  recycle_items(call.app, call.os, call.runtime, *scan_id, std::move(*item_ids), std::move(answer));
}

Result<Json> run_reveal_item(const Context& call) {
  Result<uint64_t> scan_id = call.arguments.unsigned_integer("scanId");
  if (!scan_id) return scan_id.error();
  Result<uint64_t> item_id = call.arguments.unsigned_integer("itemId");
  if (!item_id) return item_id.error();
  return null_or_error(reveal_item(call.app, call.os, *scan_id, *item_id));
}

Result<Json> run_open_recycle_bin(const Context& call) { return null_or_error(open_recycle_bin(call.os)); }

struct Command {
  std::string_view name;
  CommandBody body;
  DeferredBody deferred = nullptr;  // in place of body
  TextBody text = nullptr;          // in place of body
};

constexpr std::array kCommands{
    Command{"start_scan", run_start_scan},
    Command{"scan_status", run_scan_status},
    Command{"cancel_scan", run_cancel_scan},
    Command{"start_comparison", run_start_comparison},
    Command{"comparison_status", nullptr, nullptr, run_comparison_status},
    Command{"cancel_comparison", run_cancel_comparison},
    Command{"recycle_items", nullptr, run_recycle_items},
    Command{"reveal_item", run_reveal_item},
    Command{"open_recycle_bin", run_open_recycle_bin},
    Command{"list_drives", run_list_drives},
    Command{"cleanup_targets", run_cleanup_targets},
    Command{"get_view", run_get_view},
    Command{"get_item", run_get_item},
};

}  // namespace

CommandHandler::CommandHandler(AppState& app, Platform& os, Runtime& runtime)
    : app_(app), os_(os), runtime_(runtime) {}

bool CommandHandler::handle(std::string_view name, Payload payload, Responder respond) {
  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (candidate.name == name) command = &candidate;
  }
  if (command == nullptr) return false;
  // respond is copied into the task, not moved: when memory runs out before
  // the task is queued, this copy still answers.
  try {
    runtime_.run_task([this, command, payload = std::move(payload), respond] {
      // Every call is answered, once: a command that fails (a lock left broken
      // by an earlier failure, memory exhausted) answers with the reason, and
      // an answer that comes after that is dropped.
      std::function<void(Result<std::string>)> answer_once;
      try {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // An error text may quote what the page sent (the JSON reader's
        // message does, raw), yet the page is always given valid UTF-8.
        // The text is made before the call counts as answered: where that
        // runs out of memory, the failure's own answer can still be given.
        answer_once = [answered, respond](Result<std::string> answer) {
          if (!answer) answer = Error{display_form(answer.error().text)};
          if (answered->exchange(true)) return;
          respond(std::move(answer));
        };
      } catch (const std::bad_alloc&) {
        return;  // the responder's last copy answers that the command ended without one
      }
      try {
        Arguments arguments(command->name, payload);
        const Context call{arguments, app_, os_, runtime_};
        if (command->deferred != nullptr) {
          command->deferred(call, [answer_once](Result<Json> value) {
            answer_once(value ? Result<std::string>(value->dump()) : Result<std::string>(value.error()));
          });
          return;
        }
        if (command->text != nullptr) {
          answer_once(command->text(call));
          return;
        }
        Result<Json> value = command->body(call);
        answer_once(value ? Result<std::string>(value->dump()) : Result<std::string>(value.error()));
      } catch (const std::bad_alloc&) {
        answer_failure(answer_once, command->name, "out of memory");
      } catch (const std::exception& failure) {
        answer_failure(answer_once, command->name, failure.what());
      }
    });
  } catch (const std::bad_alloc&) {
    answer_failure(respond, command->name, "out of memory");
  }
  return true;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace heathmoor
