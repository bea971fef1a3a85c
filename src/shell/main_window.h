#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "shell/command_bridge.h"
#include "shell/configuration.h"

namespace heathmoor {

// Creates and shows window "main" with its web view on the embedded page, its
// website data kept under $XDG_DATA_HOME/heathmoor and $XDG_CACHE_HOME/heathmoor
// so that local storage lasts from one run to the next, held by this process
// (see hold_data_folder); when the local storage there cannot be trusted (see
// probe_local_storage) or another run holds it, the page gets one in memory
// instead, is told so, and the files on disk are left as they are; a store
// that can be trusted keeps second names (see guard_local_storage), and the
// page's writes to it ask first whether its disk has room.
// When the page's process ends, a bar above the page says so, with WebKit's
// reason, or that the disk is full when it is, and offers to load the page
// again. Navigation away from
// the page's origin is refused. A request to close the window (or its page)
// hides it at once, lets the view and its website data go, and calls closed,
// once, with the window once WebKit's network process has ended with the
// page's last local storage writes on disk, or after a deadline; closed
// destroys the window. config and bridge must outlive the window.
// Main thread only.
using WindowClosed = std::function<void(GtkWidget* window)>;
GtkWidget* open_main_window(const ShellConfiguration& config, const CommandBridge& bridge, WindowClosed closed);

// Whether window, made by open_main_window, has been asked to close: it is
// hidden then, and closes whatever comes. Main thread only.
bool is_closing(GtkWidget* window);

}  // namespace heathmoor
