#pragma once

#include <string_view>

#include <gtk/gtk.h>

#include "app/dispatch.h"

namespace heathmoor {

// The file-dialog plug-in. Serves "plugin:dialog|open" and
// "plugin:dialog|save" with the system's file chooser, parented to parent
// and not blocking the event loop: respond gets the chosen path (a list of
// paths for an open with "multiple"), or null when the user cancels. The
// payload is {"options": {"directory", "multiple", "title", "defaultPath"}},
// every option optional. Returns false for any other name. Main thread only.
bool serve_dialog_command(std::string_view name, const Payload& payload, GtkWindow* parent, Responder respond);

}  // namespace heathmoor
