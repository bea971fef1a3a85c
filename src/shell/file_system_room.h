#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace heathmoor {

// The bytes that this process may still write on the file system that holds
// `path`, or, for a path that does not exist yet, the nearest folder above it
// that does; nullopt when the file system cannot be asked.
std::optional<std::uint64_t> room_at(const std::string& path);

// Whether the file system that holds `path` is known to have less than
// `bytes` free for this process; false when that cannot be told.
bool short_of_room(const std::string& path, std::uint64_t bytes);

}  // namespace heathmoor
