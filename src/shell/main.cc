// Heathmoor's entry: builds the desktop shell around the one AppState and
// gives the main thread to its event loop. Reads no arguments.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "app/dispatch.h"
#include "base/app_state.h"
#include "base/runtime.h"
#include "platform/platform.h"
#include "shell/configuration.h"
#include "shell/configuration_thread.h"
#include "shell/dialog_plugin.h"
#include "shell/embedded_files.h"
#include "shell/shell.h"

namespace {

constexpr int kStartFailed = 101;

}  // namespace

int main() {
  using namespace heathmoor;

  ShellBuilder builder;
  builder.add_plugin(serve_dialog_command);

  adapt_to_process_limits();

  AppState app;
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::system_error& failure) {
    std::cerr << "Heathmoor could not start: " << failure.what() << "\n";
    return kStartFailed;
  }
  CommandHandler commands(app, default_platform(), *runtime);
  builder.set_command_handler([&commands](std::string_view name, Payload payload, Responder respond) {
    return commands.handle(name, std::move(payload), std::move(respond));
  });

  std::optional<ShellConfiguration> config;
  std::string failure;
  Result<void> prepared = run_on_configuration_thread([&config, &failure] {
    try {
      config = prepare_configuration(embedded_front_end());
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  if (!prepared) {
    std::cerr << prepared.error().text << "\n";
    return kStartFailed;
  }
  if (!config) {
    std::cerr << "Heathmoor could not prepare its configuration: " << failure << "\n";
    return kStartFailed;
  }

  Result<std::unique_ptr<Shell>> shell = builder.build(*config);
  if (!shell) {
    std::cerr << "Heathmoor could not start: " << shell.error().text << "\n";
    return kStartFailed;
  }
  Result<void> ran = (*shell)->run();
  if (!ran) std::cerr << ran.error().text << "\n";

  // Scan and comparison threads are detached and may still be running; ending
  // here, without running destructors, keeps them from meeting torn-down state.
  std::cout.flush();
  std::_Exit(ran ? EXIT_SUCCESS : kStartFailed);
}
