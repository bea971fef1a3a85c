#pragma once

#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace heathmoor {

// Starts body on a new thread that the caller joins. Nothing when the
// system refuses a thread, or the memory for one (a container or a busy
// desktop may allow few): the caller then works with the threads it has.
using ThreadStart = std::function<std::optional<std::thread>(std::function<void()> body)>;

// A ThreadStart on the standard library's threads.
inline std::optional<std::thread> start_standard_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace heathmoor
