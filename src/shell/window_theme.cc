#include "shell/window_theme.h"

#include <string>

#include <gtk/gtk.h>

#include "shell/shell_schemes.h"

namespace heathmoor {
namespace {

constexpr char kThemeWorld[] = "heathmoor-theme";
constexpr char kThemeMessages[] = "theme";

// Runs in its own script world: it sees the page's document but not the
// page's scripts, and they cannot reach its message handler. It tells the
// theme and the page's colours for a list: its panel, its ink and the tint
// of a row under the pointer. A custom property computes to the text it was
// given; a canvas reads a colour back as #rrggbb, the one form the shell
// takes. The page sets its theme once its style sheet applies, so each
// change of the attribute finds the colours of the theme it names.
constexpr char kThemeWatch[] = R"js((() => {
  "use strict";
  const root = document.documentElement;
  const canvas = document.createElement("canvas").getContext("2d");
  const colour = (name) => {
    canvas.fillStyle = "#000000";
    canvas.fillStyle = getComputedStyle(root).getPropertyValue(name).trim();
    return canvas.fillStyle;
  };
  const tell = () => window.webkit.messageHandlers.theme.postMessage({
    dark: root.getAttribute("data-theme") === "dark",
    list: colour("--panel"),
    text: colour("--ink"),
    highlight: colour("--soft"),
  });
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ["data-theme"] });
})();
)js";

// A colour as the watch sends it, #rrggbb; anything else is no colour.
bool is_hex_colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (!g_ascii_isxdigit(text[i])) return false;
  }
  return true;
}

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

// The list a drop-down opens is a pop-up window of the window's own, with a
// tree view of the options, drawn from the GTK theme (grey with a blue
// selection in its dark variant, whatever the page's colours). One provider for the whole screen holds
// the page's colours for it, replaced at every change of theme.
GtkCssProvider* list_colours() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(made),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return made;
  }();
  return provider;
}

void colour_lists(const std::string& list, const std::string& text, const std::string& highlight) {
  // The list's window holds a scrolled tree view of the options; the
  // folder dialog's lists are a dialog's, which keep the GTK theme.
  const std::string list_view = "window:not(.dialog) scrolledwindow treeview.view";
  const std::string css = list_view + " { background-color: " + list + "; color: " + text + "; }\n" + list_view +
                          ":selected { background-color: " + highlight + "; color: " + text + "; }\n";
  gtk_css_provider_load_from_data(list_colours(), css.c_str(), -1, nullptr);
}

void theme_told(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  JSCValue* theme = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_object(theme)) return;
  JSCValue* dark = jsc_value_object_get_property(theme, "dark");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               jsc_value_is_boolean(dark) && jsc_value_to_boolean(dark), nullptr);
  g_object_unref(dark);
  const std::string list = string_property(theme, "list");
  const std::string text = string_property(theme, "text");
  const std::string highlight = string_property(theme, "highlight");
  if (is_hex_colour(list) && is_hex_colour(text) && is_hex_colour(highlight)) colour_lists(list, text, highlight);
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
