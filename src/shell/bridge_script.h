#pragma once

#include <string>

namespace heathmoor {

// The user script put into the page before any of its own scripts: the
// marker __HEATHMOOR_SHELL__ and the bridge __HEATHMOOR_BRIDGE__ with the
// platform ("linux"), storageKept (false when the shell found the local
// storage on disk unusable and gave the page one that lasts only while the
// program runs) and invoke(command, args), which POSTs args as JSON (raw
// bytes for an ArrayBuffer or typed array) to the command channel and
// resolves with the JSON answer or rejects with the error text itself.
// While the storage is kept on disk, a write to it is refused (it throws)
// when the shell says that its disk has no room (see kStorageRoomPath).
std::string bridge_script(bool storage_kept);

}  // namespace heathmoor
