#include "shell/shell.h"

#include <string>

#include "shell/main_window.h"
#include "shell/single_instance.h"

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

// WebKit paints the page's tiles through GL where it composites with GL.
// Without a GPU driver (a virtual machine, a remote or headless session)
// that GL is Mesa's software renderer, through which painting is many times
// slower than painting on the processors directly: the overview took 430 ms
// to appear after a click, and 25 ms painted on the processors. The page is
// flat boxes and text, cheap to paint on the processors with a GPU too, and
// frames are still composited and presented through GL as before. A value
// the user set is kept.
void paint_page_on_processors() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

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
// process ends. A window that is closing is first to store what its page
// wrote, so the start is kept until it has, and a new window then reads it.
// Without a session bus GApplication cannot tell one start from another,
// and each start runs on its own, with a window of its own.
void Shell::activate(GtkApplication*, gpointer shell) {
  auto* self = static_cast<Shell*>(shell);
  if (self->window_ == nullptr) {
    self->open_window();
  } else if (is_closing(self->window_)) {
    self->open_again_ = true;
  } else {
    gtk_window_present(GTK_WINDOW(self->window_));
  }
}

void Shell::open_window() {
  window_ = open_main_window(config_, bridge_, [this](GtkWidget* window) { window_closed(window); });
  gtk_application_add_window(application_, GTK_WINDOW(window_));
}

// The program ends as its last window is destroyed. Before that it lets its
// name on the bus go, so that a start from then on runs on its own; a start
// that reached it before is answered already, and opens a window here.
void Shell::window_closed(GtkWidget*) {
  if (!open_again_) {
    let_name_go(G_APPLICATION(application_));
    // GDBus runs calls to the program at the default priority: those that
    // came before the name went run first.
    g_idle_add_full(G_PRIORITY_LOW, end_or_open_again, this, nullptr);
    return;
  }
  end_or_open_again(this);
}

gboolean Shell::end_or_open_again(gpointer shell) {
  auto* self = static_cast<Shell*>(shell);
  GtkWidget* closed = self->window_;
  self->window_ = nullptr;
  if (self->open_again_) {
    self->open_again_ = false;
    take_name_back(G_APPLICATION(self->application_));
    // Opened first, so the program keeps a window throughout.
    self->open_window();
  }
  gtk_widget_destroy(closed);
  return G_SOURCE_REMOVE;
}

Result<void> Shell::run() {
  // The application id is also the program's name on the session bus.
  const std::string id(config_.package.identifier);
  for (;;) {
    application_ = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application_, "activate", G_CALLBACK(activate), this);
    GApplication* application = G_APPLICATION(application_);
    if (g_application_register(application, nullptr, nullptr) && g_application_get_is_remote(application)) {
      Result<Handover> handed = hand_over_activation(application);
      g_object_unref(application);
      application_ = nullptr;
      if (handed && *handed == Handover::name_let_go) continue;
      if (!handed) return handed.error();
      return {};
    }
    // The program takes no arguments; none are handed on. The run ends once
    // the last window has been destroyed.
    g_application_run(application, 0, nullptr);
    g_object_unref(application);
    application_ = nullptr;
    return {};
  }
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
  paint_page_on_processors();
  if (!gtk_init_check(nullptr, nullptr)) return Error{display_failure()};
  return std::make_unique<Shell>(config, std::move(plugins_), std::move(program_));
}

}  // namespace heathmoor
