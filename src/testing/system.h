#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Operating-system set-ups that only tests need.
namespace heathmoor::testing {

// A native path as std::filesystem takes it, and back: the bytes on Linux,
// WTF-8 and UTF-16 on Windows.
std::filesystem::path fs_path(const std::string& native);
std::string from_fs_path(const std::filesystem::path& path);

// Runs work in a child process that has dropped to the unprivileged user
// "nobody" and returns what work returned. Tests run as root in CI, and root
// may list any folder; this is how a test meets a refused listing. When the
// test does not run as root, work runs in this process.
std::string run_unprivileged(const std::function<std::string()>& work);

// Creates `depth` nested folders named `name` below base, and in the
// deepest one a file "leaf.txt" with the given contents; returns the deepest
// folder's path, which may be longer than the system takes in one call.
std::string make_deep_folders(const std::string& base, const std::string& name, int depth,
                              const std::string& contents);

// Removes path and everything below it, however deep; links are removed,
// never followed.
void remove_tree(const std::string& path);

// Creates a FIFO (named pipe) at path.
void make_fifo(const std::string& path);

// Mounts a small tmpfs on the existing folder; false when mounting is
// refused (not root, or no permission in this container).
bool mount_tmpfs(const std::string& folder);
// Mounts the existing folder `from` on the existing folder `to` as well: a
// mount of its own on the same device. False when mounting is refused.
bool bind_mount(const std::string& from, const std::string& to);
void unmount(const std::string& folder);
// Unmounts `folder` at the end of the scope.
struct Mounted {
  std::string folder;
  ~Mounted() { unmount(folder); }
};
// Mounts an overlay on the existing folder: the folder `lower` seen through,
// changes going to `upper` (with `work`, an empty folder on upper's file
// system). False when mounting is refused.
bool mount_overlay(const std::string& lower, const std::string& upper, const std::string& work,
                   const std::string& folder);
// Makes a small ext4 file system in the new file `image`, and mounts such
// an image on the existing folder through a loop device: a volume of its
// own; `options` are mount(8)'s, besides "loop". False when that is refused
// (not root, no loop devices).
bool make_volume_image(const std::string& image);
bool mount_image(const std::string& image, const std::string& folder, const std::string& options = "");
// Makes a small btrfs file system in the new file `image`; mount it with
// mount_image. Then makes a subvolume at the new path `path`, or a
// snapshot of the subvolume `from` there: a folder on a device of its own
// under its parent's mount. False when the tool fails.
bool make_btrfs_image(const std::string& image);
bool make_btrfs_subvolume(const std::string& path);
bool make_btrfs_snapshot(const std::string& from, const std::string& path);
// True when the running kernel knows the btrfs file system.
bool kernel_has_btrfs();

}  // namespace heathmoor::testing
