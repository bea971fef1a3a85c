#include "platform/trash_posix.h"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/paths.h"
#include "platform/utf8_display.h"

namespace heathmoor {
namespace {

// GIO's words, which the desktop's file managers show for the same refusal.
constexpr std::string_view kNoTrash = "Trashing on system internal mounts is not supported";
// GIO's words, less the file's path (shown beside the answer), for a file
// whose file system's trash lies across a mount that no rename crosses.
constexpr std::string_view kAcrossMounts = "Unable to trash this file across filesystem boundaries";
constexpr std::string_view kReplacedDuringMove = "Another file took this file's place while it was moved";
constexpr std::string_view kInfoSuffix = ".trashinfo";
// The longest name in files/ whose .trashinfo in info/ still fits the
// name limit.
constexpr size_t kMaxTrashName = NAME_MAX - kInfoSuffix.size();
// Enough for any real trash; a bound, so that a trash that refuses every
// name cannot hold the request for ever.
constexpr int kMaxNameTries = 100000;

Error system_error(int code) { return Error{error_message(code)}; }

// The answer for a folder on the way to the trash that cannot be made,
// opened or used: it names that folder, since the system's words alone
// ("Not a directory") read as if they were about the file itself.
Error trash_folder_error(const std::string& folder, std::string_view why) {
  return Error{"The Trash cannot use " + display_form(folder) + ": " + std::string(why)};
}

std::string user_id() { return std::to_string(::geteuid()); }

// Opens an absolute folder from "/" one level at a time, each level
// refusing a link, so that the folder reached is the one that path names
// without any link, however long the path is.
Result<FileDescriptor> open_folder_without_links(std::string_view folder) {
  FileDescriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return system_error(errno);
  while (!folder.empty()) {
    const size_t end = std::min(folder.find('/'), folder.size());
    const std::string level(folder.substr(0, end));
    folder.remove_prefix(std::min(end + 1, folder.size()));
    if (level.empty() || level == ".") continue;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    FileDescriptor next(static_cast<int>(::syscall(SYS_openat2, at.get(), level.c_str(), &how, sizeof how)));
    if (next.get() < 0) return system_error(errno);
    at = std::move(next);
  }
  return at;
}

struct Place {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::optional<uint64_t> mount;
  bool folder = false;
};

// Where relative lies; links are followed unless flags say otherwise.
std::optional<Place> place_of(int dirfd, const char* relative, int flags) {
  struct statx status {};
  if (::statx(dirfd, relative, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_MNT_ID, &status) != 0) {
    return std::nullopt;
  }
  Place place{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, std::nullopt,
              S_ISDIR(status.stx_mode)};
  if (status.stx_mask & STATX_MNT_ID) place.mount = status.stx_mnt_id;
  return place;
}

// A rename between two places works only within one mount.
bool same_mount(const Place& one, const Place& other) {
  return one.device == other.device && one.mount == other.mount;
}

// True when the open folder is the top of its mount: "/" itself, or a
// folder whose ".." lies on another device or mount (bind mounts share the
// device).
bool is_mount_top(int folder) {
  const std::optional<Place> self = place_of(folder, "", AT_EMPTY_PATH);
  const std::optional<Place> above = place_of(folder, "..", AT_SYMLINK_NOFOLLOW);
  if (!self || !above) return false;
  if (self->device == above->device && self->inode == above->inode) return true;
  return !same_mount(*self, *above);
}

// The root within its file system of the mount with this id, as
// /proc/self/mountinfo gives it: "/" unless the mount shows only a folder
// of its file system (a bind mount of a folder, a btrfs subvolume).
std::optional<std::string> mount_root(uint64_t mount_id) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    uint64_t id = 0;
    std::string parent, device, root;
    if (fields >> id >> parent >> device >> root && id == mount_id) return root;
  }
  return std::nullopt;
}

// True when the desktop's trash view looks for a trash at `top`, the top
// of a mount: it lists one trash for each mount of a whole file system,
// none for a bind mount of a folder, and none at a btrfs subvolume that is
// no mount of its own. Where the kernel gives no mount ids, every top
// counts.
bool trash_views_look_at(int top) {
  const std::optional<Place> self = place_of(top, "", AT_EMPTY_PATH);
  const std::optional<Place> above = place_of(top, "..", AT_SYMLINK_NOFOLLOW);
  if (!self || !above || !self->mount) return true;
  const bool root = self->device == above->device && self->inode == above->inode;
  if (!root && self->mount == above->mount) return false;
  return mount_root(*self->mount).value_or("/") == "/";
}

// $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash; a relative value is
// ignored, as the XDG base directory rules ask.
std::optional<std::string> home_trash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && is_absolute_path(data)) return join_path(data, "Trash");
  const char* home = std::getenv("HOME");
  if (home != nullptr && is_absolute_path(home)) return join_path(join_path(home, ".local/share"), "Trash");
  return std::nullopt;
}

bool below_home_trash(const std::string& path) {
  const std::optional<std::string> trash = home_trash();
  if (!trash) return false;
  if (is_strictly_below(path, *trash)) return true;
  // Scanned paths are canonical, while the environment may name the home
  // through a link (/home -> /var/home).
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(trash->c_str(), nullptr), &std::free);
  return canonical && is_strictly_below(path, canonical.get());
}

// A user's number, as the names of the trashes at a mount's top hold it.
bool is_user_number(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Any user's trash at a mount's top, not only this user's: running as
// root, the others are in reach too, and moving their files would orphan
// their .trashinfo files.
bool below_volume_trash(const std::string& path) {
  constexpr std::string_view kFallback = ".Trash-";
  for (std::optional<std::string> folder = parent_path(path); folder; folder = parent_path(*folder)) {
    std::optional<std::string> top = parent_path(*folder);
    const std::string name = last_component(*folder).value_or("");
    if (top && is_user_number(name) && last_component(*top) == ".Trash") {
      top = parent_path(*top);
    } else if (!name.starts_with(kFallback) || !is_user_number(std::string_view(name).substr(kFallback.size()))) {
      continue;
    }
    if (!top) continue;
    Result<FileDescriptor> opened = open_folder_without_links(*top);
    if (opened && is_mount_top(opened->get())) return true;
  }
  return false;
}

// Creates the folder at path and every missing folder above it, for the
// user alone.
bool make_folders(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::optional<std::string> parent = parent_path(path);
  if (!parent || !make_folders(*parent)) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

struct NearestPlace {
  std::string path;
  Place place;
};

// The first of path and the folders above it that exists.
std::optional<NearestPlace> nearest_place(std::string path) {
  while (true) {
    if (std::optional<Place> place = place_of(AT_FDCWD, path.c_str(), 0)) return NearestPlace{path, *place};
    std::optional<std::string> parent = parent_path(path);
    if (!parent) return std::nullopt;
    path = std::move(*parent);
  }
}

// True when $HOME lies on the mount of `mount`.
bool home_on(const Place& mount) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !is_absolute_path(home)) return false;
  const std::optional<Place> place = place_of(AT_FDCWD, home, 0);
  return place && same_mount(*place, mount);
}

// A trash: its open folder, its path and, for one at the top of a mount,
// the path of that top.
struct OpenTrash {
  FileDescriptor folder;
  std::string path;
  std::optional<std::string> top;
};

struct HomeTrash {
  std::optional<OpenTrash> trash;  // when a rename can reach it
  bool same_file_system = false;   // it lies on the entry's file system, on this mount or not
};

// The home trash, when a rename from `folder` can reach it: on the same
// mount (a rename never crosses mounts, not even bind mounts of one file
// system). Made where missing; a link to it is followed, as every client
// of the home trash follows it. Nothing when it lies on another mount. When
// the home trash lies on this mount, or the home does, but the trash cannot
// be made there (a file in its place or above it, a refused folder), the
// error names that folder: no other trash may stand in for it, since that
// is where every client looks for this mount's files.
Result<HomeTrash> open_home_trash(int folder) {
  HomeTrash home;
  const std::optional<std::string> trash = home_trash();
  const std::optional<Place> from = place_of(folder, "", AT_EMPTY_PATH);
  const std::optional<NearestPlace> nearest = trash ? nearest_place(*trash) : std::nullopt;
  if (!from || !nearest) return home;
  home.same_file_system = nearest->place.device == from->device;
  if (!same_mount(nearest->place, *from)) {
    if (!nearest->place.folder && home_on(*from)) return trash_folder_error(nearest->path, error_message(ENOTDIR));
    return home;
  }
  if (!nearest->place.folder) return trash_folder_error(nearest->path, error_message(ENOTDIR));
  if (!make_folders(*trash)) return trash_folder_error(*trash, error_message(errno));
  FileDescriptor opened(::open(trash->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (opened.get() < 0) return trash_folder_error(*trash, error_message(errno));
  // The trash itself may be a link to another mount.
  const std::optional<Place> to = place_of(opened.get(), "", AT_EMPTY_PATH);
  if (to && same_mount(*to, *from)) home.trash = OpenTrash{std::move(opened), *trash, std::nullopt};
  return home;
}

// The folder at `path`, an entry of the open folder `at`, made for the user
// alone when missing. Never a link: a link there could lead the trash's
// files anywhere. With `owned`, only the user's own.
Result<FileDescriptor> user_folder(int at, const std::string& path, bool owned) {
  const std::string name = last_component(path).value_or(path);
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) return trash_folder_error(path, error_message(errno));
  FileDescriptor folder(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    const int failure = errno;
    struct stat entry {};
    const bool link = ::fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
    return trash_folder_error(path, link ? "it is a link" : error_message(failure));
  }
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) return trash_folder_error(path, error_message(errno));
  if (owned && status.st_uid != ::geteuid()) return trash_folder_error(path, "it belongs to another user");
  return folder;
}

// True when GIO refuses to trash at `top`, the top of a mount, and its
// trash view lists no trash there: a mount of the system by GIO's own
// lists (its path such as /boot, its file system type such as overlay or
// tmpfs, its device), one that shows only a folder of its file system, or
// one marked x-gvfs-notrash. A top that GIO's mount table does not hold is
// refused too, as GIO refuses it.
bool gio_refuses_trash_at(const std::string& top) {
  using MountEntry = std::unique_ptr<GUnixMountEntry, decltype(&g_unix_mount_free)>;
  const MountEntry mount(g_unix_mount_at(top.c_str(), nullptr), &g_unix_mount_free);
  if (!mount || g_unix_mount_is_system_internal(mount.get())) return true;
  // libmount gives the options of the mount table and of its own record of
  // the options that the kernel does not keep (x-gvfs-notrash among them).
  const char* options = g_unix_mount_get_options(mount.get());
  return options != nullptr && std::string_view(options).find("x-gvfs-notrash") != std::string_view::npos;
}

// The trash at the top of the mount that holds `folder` (whose path is
// `folder_path`): $topdir/.Trash/$uid where the administrator made
// $topdir/.Trash a sticky folder (never through a link), else
// $topdir/.Trash-$uid. None where the desktop's trash view would not list
// it; `home_file_system` says that the home trash lies on this file system,
// but across a mount.
Result<OpenTrash> open_volume_trash(int folder, const std::string& folder_path, bool home_file_system) {
  FileDescriptor top(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (top.get() < 0) return system_error(errno);
  std::string top_path = folder_path;
  while (!is_mount_top(top.get())) {
    FileDescriptor above(::openat(top.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (above.get() < 0) return system_error(errno);
    top = std::move(above);
    top_path = parent_path(top_path).value_or("/");
  }
  struct statfs volume {};
  if (::fstatfs(top.get(), &volume) != 0) return system_error(errno);
  // A memory file system is emptied at shutdown, and the trash with it
  // (GIO's list holds tmpfs, but not ramfs).
  if (volume.f_type == TMPFS_MAGIC || volume.f_type == RAMFS_MAGIC) return Error{std::string(kNoTrash)};
  if (!trash_views_look_at(top.get())) return Error{std::string(home_file_system ? kAcrossMounts : kNoTrash)};
  if (gio_refuses_trash_at(top_path)) return Error{std::string(kNoTrash)};

  const std::string uid = user_id();
  struct stat shared {};
  if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX)) {
    FileDescriptor dot_trash(::openat(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string path = join_path(join_path(top_path, ".Trash"), uid);
    if (dot_trash.get() >= 0) {
      if (Result<FileDescriptor> own = user_folder(dot_trash.get(), path, true)) {
        return OpenTrash{std::move(*own), path, top_path};
      }
    }
  }
  const std::string path = join_path(top_path, ".Trash-" + uid);
  Result<FileDescriptor> own = user_folder(top.get(), path, true);
  if (!own) return own.error();
  return OpenTrash{std::move(*own), path, top_path};
}

// What the Path= key holds: the path itself in the home trash; in a
// volume's trash the path from the volume's top, so that the entry still
// leads home when the volume is mounted elsewhere (the path holds no link,
// so it lies below that top).
std::string_view original_in(const OpenTrash& trash, std::string_view path) {
  if (!trash.top || !path.starts_with(*trash.top + "/")) return path;
  return path.substr(trash.top->size() + 1);
}

// The longest start of text of at most `bytes` bytes that cuts no UTF-8
// character; of a name in another encoding, whole bytes. Never empty when
// text is not and `bytes` holds the longest character.
std::string_view whole_characters(std::string_view text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + utf8_piece_length(text, end);
    if (next > bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

// The name in files/ of the n-th try: "report.txt", then "report.2.txt",
// ...; a name whose only dot leads it (".profile") is numbered at its end.
// A name too long for its .trashinfo to fit the name limit keeps its
// extension (from its last dot) and the number, and gives up what it must
// of the rest, so it keeps a stem and begins as the original does; the
// .trashinfo keeps the original.
std::string trash_name(std::string_view name, int n) {
  const std::string number = n == 1 ? "" : "." + std::to_string(n);
  size_t dot = std::min(name.find('.', 1), name.size());
  if (name.size() + number.size() > kMaxTrashName) {
    dot = name.rfind('.');
    // An extension that would leave little of the name is kept no more.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxTrashName / 2) dot = name.size();
  }
  const std::string_view extension = name.substr(dot);
  const std::string_view stem = whole_characters(name.substr(0, dot), kMaxTrashName - number.size() - extension.size());
  return std::string(stem) + number + std::string(extension);
}

// Each byte but the unreserved ones of RFC 3986 and "/" as %XX, as the
// Path= key asks.
std::string percent_encoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return system_error(errno);
    text.remove_prefix(static_cast<size_t>(wrote));
  }
  return {};
}

bool exists_at(int folder, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// renameat2 with RENAME_NOREPLACE; where the file system does not offer
// the flag, a plain rename after making sure that the name is free (the
// trash's folders belong to the user alone).
int rename_without_replacing(int from, const std::string& from_name, int to, const std::string& to_name) {
  if (::renameat2(from, from_name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (exists_at(to, to_name)) return EEXIST;
  return ::renameat(from, from_name.c_str(), to, to_name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool path_in_trash(const std::string& path) { return below_home_trash(path) || below_volume_trash(path); }

Result<TrashMove> TrashMove::prepare(const std::string& path) {
  const std::optional<std::string> folder_path = parent_path(path);
  const std::optional<std::string> name = last_component(path);
  if (!is_absolute_path(path) || !folder_path || !name || *name == "..") return system_error(EINVAL);

  TrashMove move;
  move.name_ = *name;
  Result<FileDescriptor> folder = open_folder_without_links(*folder_path);
  if (!folder) return folder.error();
  move.folder_ = std::move(*folder);

  OpenTrash trash;
  Result<HomeTrash> home = open_home_trash(move.folder_.get());
  if (!home) return home.error();
  if (home->trash) {
    trash = std::move(*home->trash);
  } else {
    Result<OpenTrash> volume = open_volume_trash(move.folder_.get(), *folder_path, home->same_file_system);
    if (!volume) return volume.error();
    trash = std::move(*volume);
  }
  for (auto [folder_name, opened] : {std::pair("files", &move.files_), std::pair("info", &move.info_)}) {
    Result<FileDescriptor> made = user_folder(trash.folder.get(), join_path(trash.path, folder_name), false);
    if (!made) return made.error();
    *opened = std::move(*made);
  }

  // The .trashinfo is made first and exclusively: it reserves the name
  // against every other program that trashes by these rules.
  const std::string info = "[Trash Info]\nPath=" + percent_encoded(original_in(trash, path)) +
                           "\nDeletionDate=" + local_time_now() + "\n";
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string candidate = trash_name(move.name_, n);
    if (exists_at(move.files_.get(), candidate)) continue;
    const std::string info_name = candidate + std::string(kInfoSuffix);
    FileDescriptor written(
        ::openat(move.info_.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (written.get() < 0 && errno == EEXIST) continue;
    if (written.get() < 0) return system_error(errno);
    move.trash_name_ = candidate;
    move.info_name_ = info_name;
    if (Result<void> wrote = write_all(written.get(), info); !wrote) return wrote.error();
    return move;
  }
  return system_error(EEXIST);
}

// A move that did not happen takes back the .trashinfo it wrote itself
// (made with O_EXCL, so it can be no one else's); no user file is removed.
TrashMove::~TrashMove() {
  if (keep_info_ || info_.get() < 0 || info_name_.empty()) return;
  ::unlinkat(info_.get(), info_name_.c_str(), 0);
}

Result<void> TrashMove::commit(const FileIdentity& checked) {
  if (const int failure = rename_without_replacing(folder_.get(), name_, files_.get(), trash_name_); failure != 0) {
    return system_error(failure);
  }
  // No call renames only a given file, so the rename is proven afterwards.
  struct stat arrived {};
  if (::fstatat(files_.get(), trash_name_.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) == 0 &&
      arrived.st_dev == checked.volume_serial && arrived.st_ino == checked.file_index) {
    keep_info_ = true;
    return {};
  }
  // Whatever arrived stays restorable: it keeps its .trashinfo unless it
  // went back to its place.
  keep_info_ = rename_without_replacing(files_.get(), trash_name_, folder_.get(), name_) != 0;
  return Error{std::string(kReplacedDuringMove)};
}

}  // namespace heathmoor
