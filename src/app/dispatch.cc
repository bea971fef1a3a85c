#include "app/dispatch.h"

#include <array>
#include <exception>

#include "app/arguments.h"
#include "app/json.h"
#include "duplicates/comparison_commands.h"
#include "scan/scan_commands.h"

namespace heathmoor {
namespace {

struct Context {
  const Arguments& arguments;
  AppState& app;
  Platform& os;
};

using CommandBody = Result<Json> (*)(const Context&);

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

Result<Json> run_comparison_status(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  return comparison_status(call.app, *id);
}

Result<Json> run_cancel_comparison(const Context& call) {
  Result<uint64_t> id = call.arguments.unsigned_integer("scanId");
  if (!id) return id.error();
  return null_or_error(cancel_comparison(call.app, *id));
}

struct Command {
  std::string_view name;
  CommandBody body;
};

constexpr std::array kCommands{
    Command{"start_scan", run_start_scan},
    Command{"scan_status", run_scan_status},
    Command{"cancel_scan", run_cancel_scan},
    Command{"start_comparison", run_start_comparison},
    Command{"comparison_status", run_comparison_status},
    Command{"cancel_comparison", run_cancel_comparison},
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
  runtime_.run_task([this, command, payload = std::move(payload), respond = std::move(respond)] {
    // Every call is answered: a command that fails (a lock left broken by an
    // earlier failure, memory exhausted) answers with the reason.
    Result<std::string> answer = Error{};
    try {
      Arguments arguments(command->name, payload);
      Result<Json> value = command->body(Context{arguments, app_, os_});
      answer = value ? Result<std::string>(value->dump()) : Result<std::string>(value.error());
    } catch (const std::exception& failure) {
      answer = Error{"Command " + std::string(command->name) + " failed: " + failure.what()};
    }
    respond(std::move(answer));
  });
  return true;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace heathmoor
