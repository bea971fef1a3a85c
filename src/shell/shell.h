#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "shell/command_bridge.h"
#include "shell/configuration.h"

namespace heathmoor {

// The built-in commands of one plug-in: serves name on the main thread, with
// the window as the parent of anything it shows; false when the name is not
// one of its commands.
using PluginRoute =
    std::function<bool(std::string_view name, const Payload& payload, GtkWindow* parent, Responder respond)>;

// The desktop shell: the event loop, window "main" with its web view, and the
// bridge that carries the page's calls. Main thread only.
class Shell {
 public:
  Shell(const ShellConfiguration& config, std::vector<PluginRoute> plugins, CommandRoute program);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the event loop as the one instance of the program on the user's
  // session bus: window "main" opens as the loop starts, and run returns once
  // the window has closed. When another instance already runs, its window is
  // brought forward instead (or, if it is closing, opens again once closed)
  // and run returns at once; when that instance ends before it answers, this
  // one runs on its own. Fails when an instance holds the name on the bus
  // but does not answer.
  Result<void> run();

 private:
  static void activate(GtkApplication* application, gpointer shell);
  void open_window();
  void window_closed(GtkWidget* window);
  static gboolean end_or_open_again(gpointer shell);
  bool serve_builtin(std::string_view name, Payload payload, Responder respond);

  const ShellConfiguration& config_;
  std::vector<PluginRoute> plugins_;
  CommandBridge bridge_;
  GtkApplication* application_ = nullptr;
  GtkWidget* window_ = nullptr;
  // A start came while the window was closing: a new one opens once it has.
  bool open_again_ = false;
};

// Gathers what the shell is made of, in the order of start-up.
class ShellBuilder {
 public:
  ShellBuilder& add_plugin(PluginRoute plugin);
  // Where every call goes that is not a built-in command of the shell.
  ShellBuilder& set_command_handler(CommandRoute program);
  // Connects to the display; fails with what is known of why it cannot.
  // config must outlive the shell.
  Result<std::unique_ptr<Shell>> build(const ShellConfiguration& config);

 private:
  std::vector<PluginRoute> plugins_;
  CommandRoute program_;
};

}  // namespace heathmoor
