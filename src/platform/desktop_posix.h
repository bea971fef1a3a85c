#pragma once

#include <string>

#include "base/result.h"

// The desktop side of the POSIX platform: the file manager's D-Bus
// interface and the desktop's default handlers. Thread-safe; used only by the platform
// layer, so that GLib stays inside it.
namespace heathmoor {

// Asks the session bus's org.freedesktop.FileManager1 service to show the
// entry at path selected. True once the service has answered; false when no
// service can take the request (no session bus, or nobody owns the name and
// none can be started). Fails with the D-Bus message of any other failure.
Result<bool> show_items_over_dbus(const std::string& path);

// Starts the desktop's default handler for uri (its URI scheme's, else that
// of the content it names) through GIO's application database, without
// waiting for it to end. Fails with GIO's message when there is none or it
// cannot be started.
Result<void> open_with_default_handler(const std::string& uri);

// The same for the folder at path, by its file:// URI.
Result<void> open_folder_with_default_handler(const std::string& path);

}  // namespace heathmoor
