#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/win32_calls.h"

namespace heathmoor {

// The Windows platform over the given calls, which must outlive it;
// default_platform() is this over the system's own calls.
std::unique_ptr<Platform> make_windows_platform(Win32Calls& calls);

// A canonical path as canonical_path answers it: the extended-length prefix
// dropped only where the ordinary form names the same place (a drive path of
// at most 260 units whose every name is a plain name: no reserved device
// name, no trailing dot or blank, no character the ordinary form refuses).
std::string shortened_path(const std::string& canonical);

}  // namespace heathmoor
