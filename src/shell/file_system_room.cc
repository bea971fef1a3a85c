/*
 * Asks statvfs for the space available to this process, walking up from a missing path to its
 * nearest existing folder.
 */
#include "shell/file_system_room.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace heathmoor {

std::optional<std::uint64_t> room_at(const std::string& path) {
  std::string at = path;
  while (true) {
    struct statvfs room{};
    if (::statvfs(at.c_str(), &room) == 0) return static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (errno != ENOENT) return std::nullopt;
    const std::size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    // For example, "/a/b" becomes "/a" and then "/"; a relative name without a slash gives up.
    at.resize(slash == 0 ? 1 : slash);
  }
}

bool short_of_room(const std::string& path, std::uint64_t bytes) {
  std::optional<std::uint64_t> room = room_at(path);
  return room && *room < bytes;
}

}  // namespace heathmoor
