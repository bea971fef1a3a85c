#include "shell/content_type.h"

#include <gio/gio.h>

#include <array>
#include <utility>

namespace heathmoor {

std::string content_type_for(std::string_view path, std::string_view bytes) {
  // Fixed types for what the front end's build emits: a module script or a
  // cross-origin style sheet with a guessed wrong type would be refused.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kKnown{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [extension, type] : kKnown) {
    if (path.ends_with(extension)) return std::string(type);
  }
  std::string name(path);
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                        &uncertain);
  gchar* mime = g_content_type_get_mime_type(guessed);
  std::string type = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return type;
}

}  // namespace heathmoor
