#include "shell/main_window.h"

#include <string>

#include "shell/automation.h"
#include "shell/bridge_script.h"
#include "shell/command_channel.h"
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

WebKitWebContext* create_context(const ShellConfiguration& config, const CommandBridge& bridge) {
  std::string data = user_folder(g_get_user_data_dir(), config.package.short_name);
  std::string cache = user_folder(g_get_user_cache_dir(), config.package.short_name);
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", storage, nullptr));
  g_object_unref(storage);
  register_page_scheme(context, config);
  register_command_channel(context, bridge);
  return context;
}

WebKitUserContentManager* create_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string page = std::string(kPageOrigin) + "/*";
  const gchar* only_our_page[] = {page.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
// which closes that connection, and the window is destroyed, ending the
// program, once the network process has ended. One that does not end cannot
// hold the program past a deadline.
constexpr guint kCloseDeadlineMs = 10000;

bool closing = false;
bool destroyed = false;

gboolean destroy_window(gpointer window) {
  if (!destroyed) {
    destroyed = true;
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  return G_SOURCE_REMOVE;
}

void page_drained(GObject* view, GAsyncResult* result, gpointer window) {
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  gtk_widget_destroy(GTK_WIDGET(view));
  when_network_processes_end([window] { destroy_window(window); });
}

void close_when_stored(GtkWidget* window) {
  if (closing) return;
  closing = true;
  gtk_widget_hide(window);
  g_timeout_add(kCloseDeadlineMs, destroy_window, window);
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  webkit_web_view_evaluate_javascript(view, "sessionStorage.length", -1, nullptr, nullptr, nullptr, page_drained,
                                      window);
}

gboolean window_closing(GtkWidget* window, GdkEvent*, gpointer) {
  close_when_stored(window);
  return TRUE;
}

// Sent for a script's or an automation session's request to close the page.
void view_closing(WebKitWebView* view, gpointer) { close_when_stored(gtk_widget_get_toplevel(GTK_WIDGET(view))); }

}  // namespace

GtkWidget* open_main_window(const ShellConfiguration& config, const CommandBridge& bridge) {
  const WindowSettings& settings = config.window;
  WebKitWebContext* context = create_context(config, bridge);
  WebKitUserContentManager* content = create_content_manager();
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
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(window_closing), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(view_closing), nullptr);
  allow_automation(context, view);
  // The view holds the context from here on.
  g_object_unref(context);

  webkit_web_view_load_uri(view, (std::string(kPageOrigin) + std::string(settings.start_path)).c_str());
  gtk_widget_show_all(window);
  return window;
}

}  // namespace heathmoor
