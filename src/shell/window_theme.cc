#include "shell/window_theme.h"

#include <string>

#include <gtk/gtk.h>

#include "shell/shell_schemes.h"

namespace heathmoor {
namespace {

constexpr char kThemeWorld[] = "heathmoor-theme";
constexpr char kThemeMessages[] = "theme";

// Runs in its own script world: it sees the page's document but not the
// page's scripts, and they cannot reach its message handler.
constexpr char kThemeWatch[] = R"js((() => {
  "use strict";
  const root = document.documentElement;
  const tell = () => window.webkit.messageHandlers.theme.postMessage(root.getAttribute("data-theme") === "dark");
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ["data-theme"] });
})();
)js";

void theme_told(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  JSCValue* dark = webkit_javascript_result_get_js_value(message);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               jsc_value_is_boolean(dark) && jsc_value_to_boolean(dark), nullptr);
}

}  // namespace

void follow_page_theme(WebKitUserContentManager* content) {
  std::string page = std::string(kPageOrigin) + "/*";
  const gchar* only_our_page[] = {page.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kThemeWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kThemeWorld, only_our_page, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, (std::string("script-message-received::") + kThemeMessages).c_str(),
                   G_CALLBACK(theme_told), nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kThemeMessages, kThemeWorld);
}

}  // namespace heathmoor
