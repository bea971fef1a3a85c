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
// A value too large for one response is answered with this type and
// {"answer":N,"parts":M}; its text is then POSTed for in order, from
// ipc://localhost/part/N/0 to ipc://localhost/part/N/M-1.
inline constexpr std::string_view kPartsContentType = "application/x-heathmoor-parts+json";
// Answered "true" or "false": whether the disk that holds the page's local
// storage has room for the page's next write there.
inline constexpr std::string_view kStorageRoomPath = "room/local-storage";

}  // namespace heathmoor
