/*
 * Implements the test-only system helpers for POSIX. Paths pass through as bytes. Unprivileged
 * work runs in a forked child whose answer returns over a pipe. Deep trees are built and removed
 * through directory descriptors, so no single call takes the whole path. Mounting either calls
 * mount(2) directly or spawns mkfs, btrfs or mount, and refusal is reported as false rather than
 * thrown.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/system.h"

extern char** environ;

namespace heathmoor::testing {
namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

std::filesystem::path fs_path(const std::string& native) { return native; }
std::string from_fs_path(const std::filesystem::path& path) { return path.string(); }

std::string run_unprivileged(const std::function<std::string()>& work) {
  // Without root, setuid to another user would fail, so the work runs in this process.
  if (::geteuid() != 0) return work();
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(channel[0]);
    // Groups are dropped first and the uid last, because after setuid the process may no longer
    // change its groups. Exit status 2 marks a failed drop and 3 a failed write; _exit skips the
    // parent's atexit handlers and stdio buffers copied into the child.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const std::string answer = work();
    size_t written = 0;
    while (written < answer.size()) {
      const ssize_t n = ::write(channel[1], answer.data() + written, answer.size() - written);
      if (n <= 0) ::_exit(3);
      written += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  // Reading to end of file before waitpid keeps a child with a large answer from blocking on a
  // full pipe; the parent's write end was closed so that end of file comes when the child exits.
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The raw wait status goes into the message, so a status of 2 or 3 shows which step of the child
  // failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the unprivileged child failed with status " + std::to_string(status));
  }
  return answer;
}

std::string make_deep_folders(const std::string& base, const std::string& name, int depth,
                              const std::string& contents) {
  // Each level is created and opened relative to the previous descriptor, so every call takes a
  // one-component name while the returned string can grow past the system's path limit.
  int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = base;
  // mkdirat's result is ignored, so an existing folder is reused; a real failure shows as openat
  // returning -1, which ends the loop and throws below.
  for (int level = 0; level < depth && folder >= 0; ++level) {
    ::mkdirat(folder, name.c_str(), 0755);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = inner;
    path += "/" + name;
  }
  if (folder < 0) throw std::runtime_error("cannot create deep folders below " + base);
  const int file = ::openat(folder, "leaf.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as failure, like a file that could not be opened.
  const bool written = file >= 0 && ::write(file, contents.data(), contents.size()) ==
                                        static_cast<ssize_t>(contents.size());
  if (file >= 0) ::close(file);
  ::close(folder);
  if (!written) throw std::runtime_error("cannot write the deep file");
  return path;
}

namespace {

// Takes ownership of folder: fdopendir adopts the descriptor and closedir closes it, and a
// recursive call takes over inner the same way. Entries are stat'ed without following links, so a
// link to a folder is unlinked, never entered.
void remove_below(int folder) {
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // An entry that cannot be stat'ed is left in place, and its folder's removal then fails
    // quietly.
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      const int inner = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) remove_below(inner);
      ::unlinkat(::dirfd(listing), entry->d_name, AT_REMOVEDIR);
    } else {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

void remove_tree(const std::string& path) {
  // O_NOFOLLOW means a link given as path is never entered; every failure here is ignored.
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) remove_below(folder);
  ::rmdir(path.c_str());
}

void make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot create a FIFO at " + path);
}

bool mount_tmpfs(const std::string& folder) {
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

bool bind_mount(const std::string& from, const std::string& to) {
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool mount_overlay(const std::string& lower, const std::string& upper, const std::string& work,
                   const std::string& folder) {
  const std::string layers = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  return ::mount("overlay", folder.c_str(), "overlay", 0, layers.c_str()) == 0;
}

// MNT_DETACH detaches the mount at once even while something inside is still busy.
void unmount(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

namespace {

// Runs a program to its end, its output going where the test's goes; true
// when it exits with 0.
bool ran(const std::vector<std::string>& arguments) {
  // The argv pointers refer to the strings in arguments, which outlive the call; with no file
  // actions the program writes to the test's own output.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A new sparse file of `bytes` bytes.
bool make_image_file(const std::string& image, off_t bytes) {
  // O_EXCL makes an existing file a failure; ftruncate sets the size without writing data.
  const int file = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool sized = file >= 0 && ::ftruncate(file, bytes) == 0;
  if (file >= 0) ::close(file);
  return sized;
}

}  // namespace

bool make_volume_image(const std::string& image) {
  // off_t{16} << 20 is 16 MiB.
  return make_image_file(image, off_t{16} << 20) && ran({"mkfs.ext4", "-q", image});
}

// btrfs's smallest file system with its default layout.
bool make_btrfs_image(const std::string& image) {
  // off_t{128} << 20 is 128 MiB.
  return make_image_file(image, off_t{128} << 20) && ran({"mkfs.btrfs", "-q", image});
}

bool make_btrfs_subvolume(const std::string& path) { return ran({"btrfs", "-q", "subvolume", "create", path}); }

bool make_btrfs_snapshot(const std::string& from, const std::string& path) {
  return ran({"btrfs", "-q", "subvolume", "snapshot", from, path});
}

bool kernel_has_btrfs() {
  std::ifstream known("/proc/filesystems");
  std::string line;
  while (std::getline(known, line)) {
    // Lines of /proc/filesystems read "nodev\tname" or "\tname", so the tab-prefixed suffix
    // matches the name column in both forms.
    if (line.ends_with("\tbtrfs")) return true;
  }
  return false;
}

bool mount_image(const std::string& image, const std::string& folder, const std::string& options) {
  // The euid check spares spawning mount when not root; options "" give "-o loop", and "ro" gives
  // "-o loop,ro".
  return ::geteuid() == 0 && ran({"mount", "-o", options.empty() ? "loop" : "loop," + options, image, folder});
}

}  // namespace heathmoor::testing
