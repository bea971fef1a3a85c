#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace heathmoor {

// Reserved, not committed: untouched pages of the stack cost nothing.
inline constexpr std::size_t kConfigurationStackBytes = 8 * 1024 * 1024;

// Runs work on a new thread with a stack of kConfigurationStackBytes and
// returns once that thread has ended. When the thread cannot be created,
// work does not run and the error is "unable to create thread with 8MiB
// stack: " and the system's error text.
Result<void> run_on_configuration_thread(std::function<void()> work);

}  // namespace heathmoor
