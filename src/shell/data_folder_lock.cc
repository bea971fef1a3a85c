/*
 * Takes an exclusive, non-blocking flock on a file named lock inside the data folder, creating the
 * folder chain first. On success the descriptor stays open, so the lock lasts as long as the
 * process. A static remembers the folder, so a repeat call for it succeeds without locking again.
 */
#include "shell/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace heathmoor {
namespace {

constexpr const char* kLockName = "lock";

// The folder and those above it that are missing, private to the user as
// WebKit makes them.
bool make_folders(const std::string& folder) {
  // Example: for "/a/b/c" with only "/a" present, mkdir of c fails with ENOENT. The call then
  // recurses to create "/a/b" and retries c.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  const size_t slash = folder.find_last_of('/');
  // Recursion stops when the parent would be the root, or when the error is not a missing parent.
  if (errno != ENOENT || slash == std::string::npos || slash == 0) return false;
  return make_folders(folder.substr(0, slash)) && (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
}

}  // namespace

LocalStorageProbe hold_data_folder(const std::string& folder) {
  // Only the last folder locked is remembered. A call for a different folder takes a new lock and
  // replaces it.
  static std::string held;
  if (!held.empty() && held == folder) return {};
  const std::string path = folder + "/" + kLockName;
  if (!make_folders(folder)) return LocalStorageProbe{false, folder + ": " + std::strerror(errno)};
  // O_NOFOLLOW refuses a symlink named lock, and O_CLOEXEC keeps the descriptor out of programs
  // this process starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return LocalStorageProbe{false, path + ": " + std::strerror(errno)};
  int locked = -1;
  // A signal arriving during flock is retried rather than reported as a failure.
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd);
    return LocalStorageProbe{false,
                             path + ": " +
                                 (error == EWOULDBLOCK ? std::string("held by Heathmoor running in another session")
                                                       : std::strerror(error))};
  }
  // fd is never closed on success: closing it would release the lock.
  held = folder;
  return {};
}

}  // namespace heathmoor
