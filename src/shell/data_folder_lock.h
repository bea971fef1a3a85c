#pragma once

#include <string>

#include "shell/local_storage_probe.h"

namespace heathmoor {

// Holds `folder`, the folder WebKit keeps the page's website data in, for the
// rest of this process's life, as programs that keep a profile folder do: an
// exclusive flock on its file "lock", created with the folder where missing.
// Two runs of the program on one data folder (two sessions of one user with a
// session bus each, which cannot see each other, or a home shared by two
// machines) would each keep a copy of the values and the last to write would
// wipe the other's; so only the holder may let WebKit at the store. The lock
// lives in the open descriptor, which is never closed: it ends with the
// process, however it ends, so a crashed run never leaves it held.
// Not usable, with the reason, when another process holds it or it cannot be
// taken; usable again at once when this process already holds it. Main
// thread only.
LocalStorageProbe hold_data_folder(const std::string& folder);

}  // namespace heathmoor
