// The platform layer on Linux: POSIX calls mapped onto the Windows file
// model of platform.h.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <libmount/libmount.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

#include "platform/desktop_posix.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/posix_support.h"
#include "platform/trash_posix.h"

namespace heathmoor {
namespace {

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr int64_t kFileTimeEpochOffsetSeconds = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

// The folders that belong to the system itself (the programs, libraries,
// configuration and kernel interfaces), where nothing may be recycled.
constexpr std::string_view kSystemFolders[] = {"/bin",   "/boot",  "/dev", "/etc", "/lib",
                                               "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                               "/sbin",  "/sys",   "/usr"};

// The nice value of background work: at 10 the scheduler gives a busy
// thread of normal priority about nine times its share of a processor.
constexpr int kBackgroundNice = 10;

std::string_view error_kind(int code) {
  switch (code) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ENOMEM: return "out of memory";
    case EXDEV: return "cross-device link or rename";
    case EROFS: return "read-only filesystem or storage medium";
    case ENOSPC: return "no storage space";
    case EEXIST: return "entity already exists";
    case EINVAL: return "invalid input parameter";
    case EPIPE: return "broken pipe";
    case ENOSYS:
    case EOPNOTSUPP: return "unsupported";
    case ETIMEDOUT: return "timed out";
    case ENAMETOOLONG: return "invalid filename";
    case ESPIPE: return "seek on unseekable file";
    case ENOTEMPTY: return "directory not empty";
    case EBUSY: return "resource busy";
    case EFBIG: return "file too large";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case EDEADLK: return "deadlock";
    case EMLINK: return "too many links";
    case ENETUNREACH: return "network unreachable";
    case EHOSTUNREACH: return "host unreachable";
    case EDQUOT: return "quota exceeded";
    case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case EAGAIN: return "operation would block";
    case EADDRINUSE: return "address in use";
    case EADDRNOTAVAIL: return "address not available";
    case ENETDOWN: return "network down";
    case ECONNABORTED: return "connection aborted";
    case ECONNRESET: return "connection reset";
    case ENOTCONN: return "not connected";
    case ECONNREFUSED: return "connection refused";
    default: return "uncategorized error";
  }
}

}  // namespace

std::string error_message(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

namespace {

OsError os_error(int code) { return OsError{error_message(code), error_kind(code)}; }

enum class Links { follow, refuse };

// openat, refusing a link at any level of the path when asked to.
int open_at(int dirfd, const char* relative, int flags, Links links) {
  if (links == Links::follow) return ::openat(dirfd, relative, flags);
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirfd, relative, &how, sizeof how));
}

// A path split so that the system can take it however long it is: calls
// that take a path refuse one of PATH_MAX bytes or more, so a longer path
// is opened folder by folder and the rest is named relative to that folder.
class ResolvedPath {
 public:
  static OsResult<ResolvedPath> of(const std::string& path, Links links = Links::follow) {
    if (names_nothing(path)) return os_error(ENOENT);
    ResolvedPath resolved;
    std::string_view rest = path;
    while (rest.size() >= PATH_MAX) {
      size_t cut = rest.rfind('/', PATH_MAX - 1);
      if (cut == std::string_view::npos) return os_error(ENAMETOOLONG);
      std::string prefix(cut == 0 ? std::string_view("/") : rest.substr(0, cut));
      int fd = open_at(resolved.dirfd(), prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, links);
      if (fd < 0) return os_error(errno);
      resolved.folder_ = FileDescriptor(fd);
      rest.remove_prefix(cut + 1);
    }
    resolved.relative_ = rest.empty() ? "." : std::string(rest);
    return resolved;
  }

  int dirfd() const { return folder_.get() >= 0 ? folder_.get() : AT_FDCWD; }
  const char* relative() const { return relative_.c_str(); }

 private:
  FileDescriptor folder_;
  std::string relative_;
};

FileTime to_file_time(int64_t seconds, uint32_t nanoseconds) {
  if (seconds < -kFileTimeEpochOffsetSeconds) return {};
  const int64_t since_1601 = seconds + kFileTimeEpochOffsetSeconds;
  uint64_t ticks = 0;
  if (since_1601 > (INT64_MAX - kTicksPerSecond) / kTicksPerSecond) {
    ticks = INT64_MAX;  // as far in the future as a FILETIME reaches
  } else {
    ticks = static_cast<uint64_t>(since_1601 * kTicksPerSecond + nanoseconds / 100);
  }
  return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

LinkMetadata to_link_metadata(const struct statx& status) {
  LinkMetadata metadata;
  if (S_ISDIR(status.stx_mode)) {
    metadata.attributes = kAttributeDirectory;
  } else if (S_ISLNK(status.stx_mode)) {
    metadata.attributes = kAttributeReparsePoint;
    metadata.reparse_tag = kReparseTagSymlink;
  }
  metadata.length = status.stx_size;
  metadata.last_write = to_file_time(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
  return metadata;
}

FileIdentityInfo to_identity(const struct statx& status) {
  return FileIdentityInfo{
      FileIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
      status.stx_blocks * 512, status.stx_nlink};
}

constexpr unsigned kStatxFields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE |
                                  STATX_BLOCKS | STATX_MTIME | STATX_CTIME | STATX_MNT_ID;

// False, with errno set, when the call fails; statx fills the whole of
// status otherwise. AT_NO_AUTOMOUNT: describing an automount point must not
// mount it.
bool read_status(int dirfd, const char* relative, struct statx& status, int link_flags = AT_SYMLINK_NOFOLLOW) {
  return ::statx(dirfd, relative, AT_NO_AUTOMOUNT | link_flags, kStatxFields, &status) == 0;
}

OsResult<struct statx> status_of(int dirfd, const char* relative, int link_flags = AT_SYMLINK_NOFOLLOW) {
  struct statx status;
  if (!read_status(dirfd, relative, status, link_flags)) return os_error(errno);
  return status;
}

OsResult<struct statx> status_of(const std::string& path, int link_flags = AT_SYMLINK_NOFOLLOW) {
  OsResult<ResolvedPath> resolved = ResolvedPath::of(path);
  if (!resolved) return resolved.error();
  return status_of(resolved->dirfd(), resolved->relative(), link_flags);
}

// Which mount a folder belongs to, and on which device: a folder that
// differs from its parent in either is not entered. The mount id, where the
// kernel reports one, tells bind mounts of one device apart; the device
// tells btrfs subvolumes and snapshots apart, which keep their parent's
// mount (as du -x and find -xdev stop there).
struct MountKey {
  std::optional<uint64_t> mount_id;
  uint64_t device = 0;

  static MountKey of(const struct statx& status) {
    MountKey key{std::nullopt, makedev(status.stx_dev_major, status.stx_dev_minor)};
    if (status.stx_mask & STATX_MNT_ID) key.mount_id = status.stx_mnt_id;
    return key;
  }
  friend bool operator==(const MountKey&, const MountKey&) = default;
};

// Reads the folder with getdents64 straight from its descriptor: a
// directory stream of fdopendir adds three system calls (it checks the
// descriptor's mode and flags and sets close-on-exec again) to the five a
// folder needs, and a scan lists every folder of the disk.
class PosixListing : public DirectoryListing {
 public:
  PosixListing(std::shared_ptr<const FileDescriptor> folder, MountKey mount)
      : folder_(std::move(folder)), mount_(mount) {}
  ~PosixListing() override {
    if (capacity_ <= kMaxSpareBytes && !spare_buffer.bytes) spare_buffer = {std::move(buffer_), capacity_};
  }
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;

  std::optional<OsResult<DirectoryEntry>> next() override {
    DirectoryEntry entry;
    OsResult<bool> got = next_into(entry);
    if (!got) return OsResult<DirectoryEntry>(got.error());
    if (!*got) return std::nullopt;
    return OsResult<DirectoryEntry>(std::move(entry));
  }

  OsResult<bool> next_into(DirectoryEntry& entry) override {
    while (true) {
      if (at_ == filled_) {
        at_ = filled_ = 0;
        if (!read_more()) {
          if (read_errno_ == 0) return false;
          return os_error(std::exchange(read_errno_, 0));
        }
      }
      const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
      at_ += record->d_reclen;
      if (!is_dot_or_dot_dot(record->d_name)) {
        describe(record->d_name, entry);
        return true;
      }
    }
  }

  ListingSplit split_after(size_t count) override {
    if (at_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + at_, filled_ - at_);
      filled_ -= at_;
      at_ = 0;
    }
    ListingSplit split;
    size_t end = 0;  // of the records of the next `count` entries
    while (split.entries < count) {
      if (end == filled_ && !read_more()) return split;  // read_more keeps its end or error for next
      const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + end);
      end += record->d_reclen;
      if (!is_dot_or_dot_dot(record->d_name)) {
        ++split.entries;
        split.name_bytes += record->d_reclen - offsetof(dirent64, d_name);
      }
    }
    // Both read the same descriptor: the rest goes on from where this one
    // stopped reading, and this one only measures the names it holds.
    auto rest = std::make_unique<PosixListing>(folder_, mount_);
    if (filled_ > end) {
      rest->reserve(filled_ - end);
      std::memcpy(rest->buffer_.get(), buffer_.get() + end, filled_ - end);
      rest->filled_ = filled_ - end;
    }
    filled_ = end;
    exhausted_ = true;
    split.rest = std::move(rest);
    return split;
  }

 private:
  static constexpr size_t kReadBytes = 32 * 1024;
  // Room enough for a few records of the longest names: below it, a read
  // first makes more room.
  static constexpr size_t kMinReadBytes = 4 * 1024;
  static constexpr size_t kMaxSpareBytes = 2 * kReadBytes;

  // The buffer of a finished listing, kept for the thread's next one: a
  // scan lists every folder of the disk, and a buffer allocated for each
  // costs more than reading a small folder.
  struct SpareBuffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
  };
  static thread_local SpareBuffer spare_buffer;

  static bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
  }

  // Room for `more` bytes after those filled, keeping them.
  void reserve(size_t more) {
    if (capacity_ - filled_ >= more) return;
    if (!buffer_ && spare_buffer.capacity >= more) {
      buffer_ = std::move(spare_buffer.bytes);
      capacity_ = std::exchange(spare_buffer.capacity, 0);
      return;
    }
    const size_t capacity = std::max(filled_ + more, 2 * capacity_);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    if (filled_ > 0) std::memcpy(buffer.get(), buffer_.get(), filled_);
    buffer_ = std::move(buffer);
    capacity_ = capacity;
  }

  // Appends the next records to the buffer; false at the end of the
  // listing or when reading it failed (read_errno_).
  bool read_more() {
    if (exhausted_) return false;
    if (capacity_ - filled_ < kMinReadBytes) reserve(kReadBytes);
    const ssize_t got = ::getdents64(folder_->get(), buffer_.get() + filled_, capacity_ - filled_);
    if (got <= 0) {
      exhausted_ = true;
      if (got < 0) read_errno_ = errno;
      return false;
    }
    filled_ += static_cast<size_t>(got);
    return true;
  }

  void describe(const char* name, DirectoryEntry& entry) const {
    entry.name.assign(name);
    struct statx status;
    if (!read_status(folder_->get(), name, status)) {
      const OsError error = os_error(errno);
      entry.metadata = error;
      entry.identity = error;
      return;
    }
    LinkMetadata metadata = to_link_metadata(status);
    if (S_ISDIR(status.stx_mode) && !(MountKey::of(status) == mount_)) {
      metadata.attributes |= kAttributeReparsePoint;
      metadata.reparse_tag = kReparseTagMountPoint;
    }
    entry.metadata = metadata;
    entry.identity = to_identity(status);
  }

  std::shared_ptr<const FileDescriptor> folder_;
  MountKey mount_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t at_ = 0;      // the next record in buffer_
  size_t filled_ = 0;  // bytes of buffer_ that hold records
  bool exhausted_ = false;  // nothing more to read from the descriptor
  int read_errno_ = 0;      // why the last read failed, until next answers it
};

thread_local PosixListing::SpareBuffer PosixListing::spare_buffer;

class PosixOpenFile : public OpenFile {
 public:
  PosixOpenFile(FileDescriptor fd, const struct statx& opened) : fd_(std::move(fd)), opened_(opened) {}

  // Read once, from the descriptor, when it was opened: a second look would
  // cost every open another system call.
  OsResult<LinkMetadata> metadata() override { return to_link_metadata(opened_); }

  // An open descriptor stays with its inode, so the identity read when it
  // was opened is still the answer.
  OsResult<FileIdentity> identity() override { return to_identity(opened_).identity; }

  OsResult<bool> still_linked() override {
    OsResult<struct statx> status = status_of(fd_.get(), "", AT_EMPTY_PATH);
    if (!status) return status.error();
    return status->stx_nlink > 0;
  }

  OsResult<bool> unchanged_since_open() override {
    OsResult<struct statx> now = status_of(fd_.get(), "", AT_EMPTY_PATH);
    if (!now) return now.error();
    auto same = [](const struct statx_timestamp& a, const struct statx_timestamp& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now->stx_size == opened_.stx_size && same(now->stx_mtime, opened_.stx_mtime) &&
           same(now->stx_ctime, opened_.stx_ctime);
  }

  OsResult<size_t> read(char* buffer, size_t size) override {
    while (true) {
      const ssize_t got = ::read(fd_.get(), buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return os_error(errno);
    }
  }

 private:
  FileDescriptor fd_;
  struct statx opened_;
};

// An open descriptor and what it is, read from the descriptor itself.
struct Described {
  FileDescriptor fd;
  struct statx status;
};

// O_NOFOLLOW: a link swapped in at the last level since it was examined is
// not opened.
OsResult<Described> open_described(const std::string& path, int flags, Links links) {
  OsResult<ResolvedPath> resolved = ResolvedPath::of(path, links);
  if (!resolved) return resolved.error();
  FileDescriptor fd(open_at(resolved->dirfd(), resolved->relative(), flags | O_NOFOLLOW | O_CLOEXEC, links));
  if (fd.get() < 0) return os_error(errno);
  OsResult<struct statx> status = status_of(fd.get(), "", AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH);
  if (!status) return status.error();
  return Described{std::move(fd), *status};
}

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
// It changes nothing for the regular files that are kept.
OsResult<std::unique_ptr<OpenFile>> open_regular_file(const std::string& path, Links links) {
  OsResult<Described> file = open_described(path, O_RDONLY | O_NONBLOCK, links);
  if (!file) return file.error();
  // Only a file has contents to compare: a folder is refused as Windows
  // refuses it without backup semantics, and a FIFO or device is never
  // read.
  if (S_ISDIR(file->status.stx_mode)) return os_error(EISDIR);
  if (!S_ISREG(file->status.stx_mode)) return os_error(EOPNOTSUPP);
  return std::unique_ptr<OpenFile>(std::make_unique<PosixOpenFile>(std::move(file->fd), file->status));
}

OsResult<std::unique_ptr<DirectoryListing>> open_listing(const std::string& path, Links links) {
  OsResult<Described> folder = open_described(path, O_RDONLY | O_DIRECTORY, links);
  if (!folder) return folder.error();
  const MountKey mount = MountKey::of(folder->status);
  auto shared_folder = std::make_shared<const FileDescriptor>(std::move(folder->fd));
  return std::unique_ptr<DirectoryListing>(std::make_unique<PosixListing>(std::move(shared_folder), mount));
}

// As many links as the kernel follows in one lookup before it gives ELOOP.
constexpr int kMaxLinksFollowed = 40;

// The target of the link name in folder.
OsResult<std::string> link_target(int folder, const char* name, uint64_t length) {
  std::string target(length + 1, '\0');
  while (true) {
    const ssize_t got = ::readlinkat(folder, name, target.data(), target.size());
    if (got < 0) return os_error(errno);
    if (static_cast<size_t>(got) < target.size()) {
      target.resize(static_cast<size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);  // the link changed since it was measured
  }
}

// What realpath answers, name by name from open folders: realpath refuses a
// path of PATH_MAX bytes or more, wherever it leads. A trailing "/" or "."
// asks for nothing more than the name before it (a file named "file/" is
// that file), as in the normal form every level is examined in.
OsResult<std::string> resolve_links(const std::string& path) {
  if (names_nothing(path)) return os_error(ENOENT);
  std::string start = path;
  if (!is_absolute_path(path)) {
    std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    if (!current) return os_error(errno);
    start = join_path(current.get(), path);
  }
  // The names still to resolve, the next one last; a link's target takes
  // the link's place.
  std::vector<std::string> pending;
  auto push_names = [&pending](std::string_view text) {
    std::vector<std::string> names;
    for (std::string_view rest = text; !rest.empty();) {
      const size_t end = std::min(rest.find('/'), rest.size());
      if (end > 0 && rest.substr(0, end) != ".") names.emplace_back(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
  };
  push_names(start);

  auto open_root = [] { return FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
  FileDescriptor folder = open_root();
  if (folder.get() < 0) return os_error(errno);
  std::vector<std::string> resolved;  // the names below "/", none a link
  int links_followed = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      if (resolved.empty()) continue;  // "/.." is "/"
      FileDescriptor parent(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (parent.get() < 0) return os_error(errno);
      folder = std::move(parent);
      resolved.pop_back();
      continue;
    }
    OsResult<struct statx> status = status_of(folder.get(), name.c_str());
    if (!status) return status.error();
    if (S_ISLNK(status->stx_mode)) {
      if (++links_followed > kMaxLinksFollowed) return os_error(ELOOP);
      OsResult<std::string> target = link_target(folder.get(), name.c_str(), status->stx_size);
      if (!target) return target.error();
      if (is_absolute_path(*target)) {
        folder = open_root();
        if (folder.get() < 0) return os_error(errno);
        resolved.clear();
      }
      push_names(*target);
      continue;
    }
    if (!S_ISDIR(status->stx_mode)) {
      if (!pending.empty()) return os_error(ENOTDIR);
      resolved.push_back(name);
      break;
    }
    FileDescriptor inner(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) return os_error(errno);
    folder = std::move(inner);
    resolved.push_back(name);
  }
  std::string canonical;
  for (const std::string& name : resolved) canonical += "/" + name;
  return canonical.empty() ? std::string("/") : canonical;
}

std::optional<uint64_t> block_device_of(const char* source) {
  struct stat status {};
  if (source == nullptr || ::stat(source, &status) != 0 || !S_ISBLK(status.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(status.st_rdev);
}

std::string text_or_empty(const char* text) { return text == nullptr ? std::string() : std::string(text); }

class PosixPlatform : public Platform {
 public:
  OsResult<LinkMetadata> link_metadata(const std::string& path) override {
    OsResult<struct statx> status = status_of(path);
    if (!status) return status.error();
    return to_link_metadata(*status);
  }

  OsResult<LinkMetadata> metadata(const std::string& path) override {
    OsResult<struct statx> status = status_of(path, 0);
    if (!status) return status.error();
    return to_link_metadata(*status);
  }

  OsResult<FileIdentityInfo> file_identity(const std::string& path) override {
    OsResult<struct statx> status = status_of(path);
    if (!status) return status.error();
    return to_identity(*status);
  }

  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    return open_regular_file(path, Links::follow);
  }

  // As for listings: one openat2 refuses a link anywhere on the path.
  std::unique_ptr<OpenFile> open_file_without_links(const std::string& path) override {
    OsResult<std::unique_ptr<OpenFile>> file = open_regular_file(path, Links::refuse);
    return file ? std::move(*file) : nullptr;
  }

  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
    return open_listing(path, Links::follow);
  }

  // One openat2 resolves the whole path and refuses a link anywhere on it:
  // the same answer as examining every level, without a lookup per level.
  std::unique_ptr<DirectoryListing> list_directory_without_links(const std::string& path) override {
    OsResult<std::unique_ptr<DirectoryListing>> listing = open_listing(path, Links::refuse);
    return listing ? std::move(*listing) : nullptr;
  }

  OsResult<std::string> canonical_path(const std::string& path) override { return resolve_links(path); }

  std::optional<VolumeSpace> volume_space(const std::string& path) override {
    OsResult<ResolvedPath> resolved = ResolvedPath::of(path);
    if (!resolved) return std::nullopt;
    FileDescriptor place(::openat(resolved->dirfd(), resolved->relative(), O_PATH | O_CLOEXEC));
    struct statvfs volume {};
    if (place.get() < 0 || ::fstatvfs(place.get(), &volume) != 0) return std::nullopt;
    return VolumeSpace{static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize,
                       static_cast<uint64_t>(volume.f_bfree) * volume.f_frsize};
  }

  std::vector<MountedFileSystem> mounted_file_systems() override {
    std::vector<MountedFileSystem> mounts;
    // This process's own view: a container or a mount namespace sees only
    // its mounts.
    std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(
        mnt_new_table_from_file("/proc/self/mountinfo"), &mnt_unref_table);
    std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> at(mnt_new_iter(MNT_ITER_FORWARD),
                                                              &mnt_free_iter);
    if (!table || !at) return mounts;
    libmnt_fs* entry = nullptr;
    while (mnt_table_next_fs(table.get(), at.get(), &entry) == 0) {
      MountedFileSystem mount;
      mount.mount_point = text_or_empty(mnt_fs_get_target(entry));
      mount.source = text_or_empty(mnt_fs_get_source(entry));
      mount.type = text_or_empty(mnt_fs_get_fstype(entry));
      mount.pseudo = mnt_fs_is_pseudofs(entry) != 0;
      mount.network = mnt_fs_is_netfs(entry) != 0;
      mount.block_device = block_device_of(mnt_fs_get_srcpath(entry));
      mounts.push_back(std::move(mount));
    }
    return mounts;
  }

  unsigned processor_count() override {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
      return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
  }

  std::optional<std::size_t> descriptors_available() override {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // Those open are counted in /proc/self/fd, which takes one more while it
    // is read; a process that cannot open even that may open nothing.
    std::size_t open = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return errno == EMFILE || errno == ENFILE ? std::optional<std::size_t>(0) : std::nullopt;
    while (const dirent* entry = ::readdir(folder)) {
      if (entry->d_name[0] != '.') ++open;
    }
    ::closedir(folder);
    return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
  }

  std::optional<std::string> environment_variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  OsResult<std::string> read_small_file(const std::string& path, std::size_t max_bytes) override {
    OsResult<ResolvedPath> resolved = ResolvedPath::of(path);
    if (!resolved) return resolved.error();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    FileDescriptor file(::openat(resolved->dirfd(), resolved->relative(),
                                 O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return os_error(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return os_error(errno);
    if (!S_ISREG(status.st_mode)) return os_error(EINVAL);
    std::string contents;
    char buffer[4096];
    while (true) {
      const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_error(errno);
      if (got == 0) return contents;
      if (contents.size() + static_cast<size_t>(got) > max_bytes) return os_error(EFBIG);
      contents.append(buffer, static_cast<size_t>(got));
    }
  }

  Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) override {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    std::unique_ptr<std::function<void()>> owned;
    try {
      owned = std::make_unique<std::function<void()>>(std::move(body));
    } catch (const std::bad_alloc&) {
      pthread_attr_destroy(&attributes);
      return Error{error_message(ENOMEM)};
    }
    pthread_t thread;
    const int failure = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
          std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
          (*run)();
          return nullptr;
        },
        owned.get());
    pthread_attr_destroy(&attributes);
    if (failure != 0) return Error{error_message(failure)};
    owned.release();
    return {};
  }

  // Linux keeps a nice value for each thread, and a thread started later
  // takes on its starter's. A thread already nicer than kBackgroundNice (a
  // program started with nice) stays as it is.
  void run_this_thread_in_background() override {
    const pid_t thread = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == 0 && nice < kBackgroundNice) ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kBackgroundNice);
  }

  bool is_system_path(const std::string& path) override {
    for (std::string_view folder : kSystemFolders) {
      if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/') {
        return true;
      }
    }
    return false;
  }

  bool is_in_trash(const std::string& path) override { return path_in_trash(path); }

  Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) override {
    if (names_nothing(path)) return Error{error_message(ENOENT)};
    Result<TrashMove> move = TrashMove::prepare(path);
    if (!move) return move.error();
    OsResult<struct statx> status = status_of(move->folder(), move->name().c_str());
    if (!status) return Error{status.error().message};
    const FileIdentity identity = to_identity(*status).identity;
    if (Result<void> checked = last_check(to_link_metadata(*status), identity); !checked) return checked;
    return move->commit(identity);
  }

  Result<void> reveal_in_file_manager(const std::string& path) override {
    if (names_nothing(path)) return Error{error_message(ENOENT)};
    if (Result<bool> shown = show_items_over_dbus(path); !shown || *shown) {
      return shown ? Result<void>() : Result<void>(shown.error());
    }
    // No file manager offers to select items: open the folder that holds
    // the item (the root has none and is opened itself) with the desktop's
    // handler for folders, which GIO reports at once when there is none.
    const std::string folder = parent_path(path).value_or(path);
    if (Result<void> opened = open_folder_with_default_handler(folder); !opened) {
      return Error{"no file manager offers to select it, and its folder did not open (" + opened.error().text + ")"};
    }
    return {};
  }

  Result<void> open_trash() override { return open_with_default_handler("trash:///"); }
};

}  // namespace

Platform& default_platform() {
  static PosixPlatform platform;
  return platform;
}

// A thread's stack where the address space is limited: that of the scan's
// threads, which do the deepest work.
constexpr std::size_t kLimitedThreadStackBytes = 2 * 1024 * 1024;

void adapt_to_process_limits() {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);  // where it fails, the limit stays as it was
  }
  // Under a limit of address space, what is reserved counts as if it were
  // used. glibc gives threads arenas of their own, each reserving 64 MiB,
  // and stacks as large as the main thread's (8 MiB by default): a dozen
  // threads then spend a few hundred MiB of the limit while little memory is
  // in use, and every allocation beyond fails, slowly. One arena, and the
  // stack that the scan's threads have, leave the limit to the work.
  struct rlimit address_space {};
  if (::getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY) return;
  ::mallopt(M_ARENA_MAX, 1);
  pthread_attr_t threads;
  if (::pthread_getattr_default_np(&threads) != 0) return;
  if (::pthread_attr_setstacksize(&threads, kLimitedThreadStackBytes) == 0) ::pthread_setattr_default_np(&threads);
  ::pthread_attr_destroy(&threads);
}

}  // namespace heathmoor
