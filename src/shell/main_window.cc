#include "shell/main_window.h"

#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "shell/automation.h"
#include "shell/bridge_script.h"
#include "shell/command_channel.h"
#include "shell/data_folder_lock.h"
#include "shell/file_system_room.h"
#include "shell/local_storage_guard.h"
#include "shell/local_storage_probe.h"
#include "shell/network_process.h"
#include "shell/page_scheme.h"
#include "shell/shell_schemes.h"
#include "shell/window_theme.h"

namespace heathmoor {
namespace {

std::string user_folder(const char* base, std::string_view short_name) {
  gchar* path = g_build_filename(base, std::string(short_name).c_str(), nullptr);
  std::string folder = path;
  g_free(path);
  return folder;
}

// The website data manager keeps local storage in this folder below its
// base data folder.
constexpr const char* kLocalStorageFolder = "localstorage";
// Where the store's files have their second names (see guard_local_storage).
constexpr const char* kGuardFolder = "localstorage-kept";

// Where the program and the libraries of its web view keep their files.
std::string data_folder;
std::string cache_folder;

// How long a start waits for an earlier run's last local storage writes.
constexpr int kEarlierWritesDeadlineMs = 10000;

// The page's website data on disk, or, when its local storage there cannot
// be trusted or another run of the program holds it, kept in memory only:
// WebKit then never opens the files on disk, so whatever they hold stays
// exactly as it is. storage_kept says which.
WebKitWebsiteDataManager* create_website_data(const ShellConfiguration& config, bool& storage_kept) {
  std::string data = user_folder(g_get_user_data_dir(), config.package.short_name);
  std::string cache = user_folder(g_get_user_cache_dir(), config.package.short_name);
  data_folder = data;
  cache_folder = g_get_user_cache_dir();
  const std::string store = data + "/" + kLocalStorageFolder;
  LocalStorageProbe probe = probe_local_storage(store);
  // Only once the store is known sound: a refused one is left exactly as it is.
  if (probe.usable) probe = hold_data_folder(data);
  // An earlier run's network process that still writes the store would
  // leave this run reading the values from before its last writes, which the
  // page then writes back over them; the store is judged again once they
  // are in.
  if (probe.usable) {
    probe = wait_for_network_processes_holding(store, kEarlierWritesDeadlineMs)
                ? probe_local_storage(store)
                : LocalStorageProbe{false, "an earlier run of the program is still writing them to " + store};
  }
  storage_kept = probe.usable;
  if (!probe.usable) {
    std::cerr << "Heathmoor keeps its preferences in memory only for this run, and leaves the stored ones as "
                 "they are: "
              << probe.reason << "\n";
    return webkit_website_data_manager_new_ephemeral();
  }
  std::string unguarded = guard_local_storage(store, data + "/" + kGuardFolder);
  if (!unguarded.empty()) {
    std::cerr << "Heathmoor could not keep a second name of its stored preferences: " << unguarded << "\n";
  }
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

WebKitWebContext* create_context(const ShellConfiguration& config, const CommandBridge& bridge, bool& storage_kept) {
  WebKitWebsiteDataManager* storage = create_website_data(config, storage_kept);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", storage, nullptr));
  g_object_unref(storage);
  register_page_scheme(context, config);
  register_command_channel(context, bridge, data_folder + "/" + kLocalStorageFolder);
  return context;
}

WebKitUserContentManager* create_content_manager(bool storage_kept) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string page = std::string(kPageOrigin) + "/*";
  const gchar* only_our_page[] = {page.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(storage_kept).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_our_page, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  follow_page_theme(content);
  return content;
}

// The window shows only the embedded page: no other address, and no
// second window.
gboolean keep_to_page(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri.starts_with(std::string(kPageOrigin) + "/")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GdkRGBA colour_of(Rgba colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

void paint_window_background(GtkWidget* window, Rgba colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: rgba(" + std::to_string(colour.red) + "," +
                     std::to_string(colour.green) + "," + std::to_string(colour.blue) + "," +
                     std::to_string(colour.alpha / 255.0) + "); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// Local storage is written by WebKit's network process, which receives each
// write from the web process and commits it to its database in a transaction
// that ends 500 ms after the transaction's first write, or as the process
// ends, which it does once its connection to the program has closed. A
// program that ended first would leave that last commit racing the next run,
// which reads the storage and writes it back at once. So a closing window is
// only hidden, and the page drained: a script that opens the page's session
// storage, which the page never uses, waits for the network process to answer
// on the connection that carried the page's writes, so they are in its
// transaction before it can see the program's connection close. Then the
// view goes, and with it the only hold on its context and website data,
// which closes that connection, and the window is handed back as closed once
// the network process has ended. One that does not end cannot hold the
// program past a deadline.
constexpr guint kCloseDeadlineMs = 10000;

// One window's view, the address it shows, and how far its close has come.
struct PageWindow {
  GtkWidget* window;
  WebKitWebView* view;
  std::string start_address;
  WindowClosed closed;
  bool closing = false;
  guint deadline = 0;
  bool handed_back = false;
};

constexpr const char* kPageWindowKey = "heathmoor-page-window";

const std::shared_ptr<PageWindow>& page_window_of(GtkWidget* window) {
  return *static_cast<std::shared_ptr<PageWindow>*>(g_object_get_data(G_OBJECT(window), kPageWindowKey));
}

// Whichever of the network processes' end and the deadline comes first hands
// the window back; the window, and with it its PageWindow, may be destroyed
// then, so what comes second finds only the shared flag.
void hand_back(const std::shared_ptr<PageWindow>& page) {
  if (page->handed_back) return;
  page->handed_back = true;
  if (page->deadline != 0) g_source_remove(page->deadline);
  page->closed(page->window);
}

gboolean close_deadline_reached(gpointer held) {
  const std::shared_ptr<PageWindow>& page = *static_cast<std::shared_ptr<PageWindow>*>(held);
  page->deadline = 0;
  hand_back(page);
  return G_SOURCE_REMOVE;
}

void page_drained(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PageWindow>> page(static_cast<std::shared_ptr<PageWindow>*>(data));
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  gtk_widget_destroy(GTK_WIDGET(view));
  (*page)->view = nullptr;
  when_network_processes_end([page = *page] { hand_back(page); });
}

void close_when_stored(GtkWidget* window) {
  const std::shared_ptr<PageWindow>& page = page_window_of(window);
  if (page->closing) return;
  page->closing = true;
  gtk_widget_hide(window);
  page->deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, kCloseDeadlineMs, close_deadline_reached,
                     new std::shared_ptr<PageWindow>(page),
                     [](gpointer copy) { delete static_cast<std::shared_ptr<PageWindow>*>(copy); });
  webkit_web_view_evaluate_javascript(page->view, "sessionStorage.length", -1, nullptr, nullptr, nullptr,
                                      page_drained, new std::shared_ptr<PageWindow>(page));
}

gboolean window_closing(GtkWidget* window, GdkEvent*, gpointer) {
  close_when_stored(window);
  return TRUE;
}

// Sent for a script's or an automation session's request to close the page.
void view_closing(WebKitWebView* view, gpointer) { close_when_stored(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

// A process that writes to a file it has mapped into memory ends at once,
// with no error to handle, when the disk has no room for what it writes; so
// a crash while either folder's disk is full is most likely that.
bool out_of_room() {
  return short_of_room(data_folder, kMinimumRoom) || short_of_room(cache_folder, kMinimumRoom);
}

// What the window says when the page's process has ended, by WebKit's reason.
const char* stop_sentence(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      if (out_of_room()) return "The page stopped: there is no space left on the disk where Heathmoor keeps its files.";
      return "The page stopped: its process crashed or was ended by another program.";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "The page stopped: its process used more memory than the system allows it.";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "The page stopped: Heathmoor ended its process.";
  }
  return "The page stopped for a reason Heathmoor was not told.";
}

// The bar above the page that says it stopped. The page is loaded again only
// when the person asks, so a page that stops again at once cannot loop.
GtkWidget* create_stop_bar() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
  GtkWidget* sentence = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(sentence), TRUE);
  gtk_label_set_xalign(GTK_LABEL(sentence), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), sentence);
  GtkWidget* button = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Load the page again", GTK_RESPONSE_ACCEPT);
  g_object_set_data(G_OBJECT(bar), "sentence", sentence);
  g_object_set_data(G_OBJECT(bar), "button", button);
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  return bar;
}

void load_again(GtkInfoBar* bar, gint, gpointer) {
  gtk_widget_hide(GTK_WIDGET(bar));
  const std::shared_ptr<PageWindow>& page = page_window_of(gtk_widget_get_toplevel(GTK_WIDGET(bar)));
  if (page->view != nullptr) {
    webkit_web_view_load_uri(page->view, page->start_address.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(page->view));
  }
}

void page_stopped(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer bar) {
  // The page's process also ends as a closing window lets its view go.
  if (page_window_of(gtk_widget_get_toplevel(GTK_WIDGET(bar)))->closing) return;
  const char* sentence = stop_sentence(reason);
  std::cerr << sentence << "\n";
  gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(bar), "sentence")), sentence);
  gtk_widget_show(GTK_WIDGET(bar));
  // The button takes the keyboard, so Enter loads the page again.
  gtk_widget_grab_focus(GTK_WIDGET(g_object_get_data(G_OBJECT(bar), "button")));
}

}  // namespace

GtkWidget* open_main_window(const ShellConfiguration& config, const CommandBridge& bridge, WindowClosed closed) {
  const WindowSettings& settings = config.window;
  bool storage_kept = true;
  WebKitWebContext* context = create_context(config, bridge, storage_kept);
  WebKitUserContentManager* content = create_content_manager(storage_kept);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation",
                                            views_controlled_by_automation(), nullptr));
  g_object_unref(content);
  GdkRGBA background = colour_of(settings.background);
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_page), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, std::string(settings.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(settings.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_width;
  limits.min_height = settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_icon(GTK_WINDOW(window), config.icon);
  paint_window_background(window, settings.background);
  GtkWidget* stop_bar = create_stop_bar();
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(layout), stop_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), layout);
  g_signal_connect(window, "delete-event", G_CALLBACK(window_closing), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(view_closing), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(page_stopped), stop_bar);
  g_signal_connect(stop_bar, "response", G_CALLBACK(load_again), nullptr);
  auto page = std::make_shared<PageWindow>(PageWindow{
      window, view, std::string(kPageOrigin) + std::string(settings.start_path), std::move(closed)});
  g_object_set_data_full(G_OBJECT(window), kPageWindowKey, new std::shared_ptr<PageWindow>(page),
                         [](gpointer held) { delete static_cast<std::shared_ptr<PageWindow>*>(held); });
  allow_automation(context, view);
  // The view holds the context from here on.
  g_object_unref(context);

  webkit_web_view_load_uri(view, page->start_address.c_str());
  gtk_widget_show_all(window);
  return window;
}

bool is_closing(GtkWidget* window) { return page_window_of(window)->closing; }

}  // namespace heathmoor
