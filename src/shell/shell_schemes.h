#pragma once

#include <string_view>

namespace heathmoor {

// The page and its embedded files: heathmoor://localhost/index.html. Its
// origin is the page's 'self'.
inline constexpr std::string_view kPageScheme = "heathmoor";
inline constexpr std::string_view kPageOrigin = "heathmoor://localhost";

// The command channel of the bridge: the page POSTs each call to
// ipc://localhost/ followed by the percent-encoded command name.
inline constexpr std::string_view kCommandScheme = "ipc";
inline constexpr std::string_view kCommandOrigin = "ipc://localhost";

}  // namespace heathmoor
