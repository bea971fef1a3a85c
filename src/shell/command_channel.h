#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "shell/command_bridge.h"

namespace heathmoor {

// Serves the bridge's command channel on ipc://localhost/ in context: each
// request goes to bridge, and its answer, from whatever thread it comes, is
// given back to the web view on the main thread; a request for
// kStorageRoomPath is answered at once, from the room left on the disk of
// the local storage folder `store`. bridge must outlive the context. Main
// thread only.
void register_command_channel(WebKitWebContext* context, const CommandBridge& bridge, std::string store);

}  // namespace heathmoor
