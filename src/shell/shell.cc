#include "shell/shell.h"

#include <string>

#include "shell/main_window.h"

namespace heathmoor {
namespace {

// gtk_init_check says only that it failed; the environment tells which
// display it tried.
std::string display_failure() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  std::string tried;
  if (wayland != nullptr && *wayland != '\0') tried += std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11 != nullptr && *x11 != '\0') tried += (tried.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
  return "cannot open the display (" + tried + ")";
}

// The page holds a comparison's groups, tens of megabytes of objects, until
// the next comparison replaces them: by then they have lived through many
// young-generation collections and sit in JavaScriptCore's old generation,
// which only a full collection frees. JavaScriptCore runs its collections
// from a timer while the page waits between polls, and a timer's collection
// is always a young one, even once the old generation has grown past the
// point where the collector itself wants a full one; so comparison after
// comparison stayed in the web process, hundreds of megabytes after ten.
// Every collection of the page's heap is therefore a full one. The web
// process reads the collector's options from its environment, which it
// inherits from this process; a value the user set is kept.
void collect_page_heap_whole() { g_setenv("JSC_useGenerationalGC", "0", FALSE); }

// Mesa keeps compiled shaders in $XDG_CACHE_HOME/mesa_shader_cache, whose
// index the page's process maps into memory after extending the file: on a
// full disk the first write to that memory ends the process with SIGBUS,
// and a disk-space program is opened most when the disk is full. The page
// has few shaders to compile, so the cache stays off, also against a value
// the user set (the older Mesa name too).
void keep_shader_cache_off() {
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  g_setenv("MESA_GLSL_CACHE_DISABLE", "true", TRUE);
}

}  // namespace

Shell::Shell(const ShellConfiguration& config, std::vector<PluginRoute> plugins, CommandRoute program)
    : config_(config),
      plugins_(std::move(plugins)),
      bridge_(config.permissions,
              [this](std::string_view name, Payload payload, Responder respond) {
                return serve_builtin(name, std::move(payload), std::move(respond));
              },
              std::move(program)) {}

bool Shell::serve_builtin(std::string_view name, Payload payload, Responder respond) {
  for (const PluginRoute& plugin : plugins_) {
    if (plugin(name, payload, GTK_WINDOW(window_), respond)) return true;
  }
  return false;
}

// A second start of the program, on the same session bus, reaches the first
// as another activation: the first window comes forward and the second
// process ends. Without a session bus GApplication cannot tell one start
// from another, and each start runs on its own, with a window of its own.
void Shell::activate(GtkApplication* application, gpointer shell) {
  auto* self = static_cast<Shell*>(shell);
  if (self->window_ != nullptr) {
    bring_forward(self->window_);
    return;
  }
  self->window_ = open_main_window(self->config_, self->bridge_);
  gtk_application_add_window(application, GTK_WINDOW(self->window_));
}

void Shell::run() {
  // The application id is also the program's name on the session bus.
  GtkApplication* application =
      gtk_application_new(std::string(config_.package.identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), this);
  // The program takes no arguments; none are handed on. The run ends once
  // the window has been destroyed.
  g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  window_ = nullptr;
}

ShellBuilder& ShellBuilder::add_plugin(PluginRoute plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellBuilder& ShellBuilder::set_command_handler(CommandRoute program) {
  program_ = std::move(program);
  return *this;
}

Result<std::unique_ptr<Shell>> ShellBuilder::build(const ShellConfiguration& config) {
  // The program's name on the desktop (WM_CLASS, Wayland app id) is the
  // application id, which is also the name of its .desktop entry.
  g_set_prgname(std::string(config.package.identifier).c_str());
  g_set_application_name(std::string(config.package.product_name).c_str());
  // Before GTK starts threads of its own that could read the environment.
  collect_page_heap_whole();
  keep_shader_cache_off();
  if (!gtk_init_check(nullptr, nullptr)) return Error{display_failure()};
  return std::make_unique<Shell>(config, std::move(plugins_), std::move(program_));
}

}  // namespace heathmoor
