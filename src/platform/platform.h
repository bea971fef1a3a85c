#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/thread_start.h"

namespace heathmoor {

// The platform layer describes every operating system in the Windows file
// model: a 32-bit attribute word with the Windows bit values, a reparse tag,
// FILETIME stamps and (volume, file index) identities. The core tests these
// facts and decides policy (what to skip, what to count); implementations
// only report them.
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeReparsePoint = 0x400;
inline constexpr uint32_t kAttributeOffline = 0x1000;
inline constexpr uint32_t kAttributeRecallOnOpen = 0x40000;
// Links, junctions, mount points and cloud placeholders carry one of these.
inline constexpr uint32_t kLinkAttributes =
    kAttributeReparsePoint | kAttributeOffline | kAttributeRecallOnOpen;
// Set in the tag of a reparse point that names another place (a link).
inline constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;
inline constexpr uint32_t kReparseTagSymlink = 0xA000000C;
inline constexpr uint32_t kReparseTagMountPoint = 0xA0000003;

// 100-nanosecond ticks since 1601-01-01 UTC.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;
};

// What a path is, read without following a link at the path itself.
struct LinkMetadata {
  uint32_t attributes = 0;
  uint32_t reparse_tag = 0;  // 0 unless kAttributeReparsePoint is set
  uint64_t length = 0;
  FileTime last_write;
};

// Equal for every hard link of one file.
struct FileIdentity {
  uint64_t volume_serial = 0;
  uint64_t file_index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityInfo {
  FileIdentity identity;
  uint64_t allocated = 0;  // bytes the file system allocated for the file
  uint64_t link_count = 0;  // names the file has; 1 means no other path can share it
};

struct VolumeSpace {
  uint64_t total = 0;
  uint64_t free = 0;  // free bytes of the whole volume, quotas ignored
};

// A failed system call.
struct OsError {
  std::string message;    // the I/O error text: the system's message, " (os error N)"
  std::string_view kind;  // the error-kind text, e.g. "permission denied"
};

template <typename T>
using OsResult = Result<T, OsError>;

// The error kind of a failure for want of descriptors (or handles): the
// process holds as many files open as it may, which says nothing about the
// file or folder that it could not open.
inline constexpr std::string_view kTooManyOpenFiles = "too many open files";

// Thrown by work that cannot go on for want of descriptors even once it
// has closed every other file it held.
struct ShortOfDescriptors : std::exception {
  const char* what() const noexcept override { return "too many open files"; }
};

// One entry of the system's mount table.
struct MountedFileSystem {
  std::string mount_point;
  std::string source;  // what is mounted: a device path, a server share, a name
  std::string type;    // the file-system type, e.g. "ext4"
  bool pseudo = false;   // a kernel or memory file system (proc, sysfs, tmpfs, overlay, ...)
  bool network = false;  // a network file system (nfs, cifs, ...)
  // The device number when source names a block device; nothing otherwise.
  std::optional<uint64_t> block_device;
};

// One entry of a folder listing, measured from the listed folder itself so
// that the entry's facts belong together.
struct DirectoryEntry {
  std::string name;  // native bytes, never "." or ".."
  OsResult<LinkMetadata> metadata = LinkMetadata{};
  OsResult<FileIdentityInfo> identity = FileIdentityInfo{};
};

class DirectoryListing;

// What DirectoryListing::split_after leaves the listing to answer.
struct ListingSplit {
  std::unique_ptr<DirectoryListing> rest;  // the entries after them, where it split
  // How many entries the listing answers before the rest or its end, and at
  // most how many bytes their names take; 0 when it cannot tell.
  size_t entries = 0;
  size_t name_bytes = 0;
};

class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  // The next entry; an error once when reading the listing fails (nothing
  // follows it); nothing at the end.
  virtual std::optional<OsResult<DirectoryEntry>> next() = 0;
  // The next entry, as next answers it, into `entry`, whose room it reuses
  // (a scan reads every entry of the disk, and a name of its own for each
  // would cost an allocation): false at the end.
  virtual OsResult<bool> next_into(DirectoryEntry& entry) {
    std::optional<OsResult<DirectoryEntry>> next_entry = next();
    if (!next_entry) return false;
    if (!*next_entry) return next_entry->error();
    entry = std::move(**next_entry);
    return true;
  }
  // Splits a large folder's listing so that two threads can measure its
  // entries at once: reads the names of the next `count` entries without
  // measuring them, leaves this listing to answer only those, and answers a
  // listing of the entries after them (perhaps none) as the rest. No rest,
  // with this listing as it was, where the folder ends within them or its
  // names cannot be read ahead of measuring them.
  virtual ListingSplit split_after(size_t) { return {}; }
};

// A regular file open for reading its contents; closed when destroyed.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // The open file's own metadata, in the form link_metadata gives a path's,
  // as read from the open file no earlier than when it was opened.
  virtual OsResult<LinkMetadata> metadata() = 0;
  virtual OsResult<FileIdentity> identity() = 0;
  // Reads up to size bytes from the current position into buffer and
  // answers how many it read: 0 only at the end of the file.
  virtual OsResult<size_t> read(char* buffer, size_t size) = 0;
  // False once the file has no name left on disk: another program may
  // delete it while it is open (Linux does not stop that), and its contents
  // then stay readable here but are gone when the file closes. On Windows,
  // also false while a deletion is pending.
  virtual OsResult<bool> still_linked() = 0;
  // True while the file's length, last-write time and change time (of its
  // contents or its metadata, which no program can set back as it can the
  // last-write time) are still what they were when it was opened, read from
  // the file now: a write, a truncation or an extension since the open moves
  // at least one of them. Linux has no share mode that keeps other programs
  // from writing a file open for reading, so a reader asks this once its
  // reads are done to know that they gave the file as it was opened. On
  // Windows the read-only sharing of open_file keeps writers out, and the
  // answer is read from the file all the same.
  virtual OsResult<bool> unchanged_since_open() = 0;

  // Reads exactly size bytes, repeating short reads; an end of the file
  // before that fails with "failed to fill whole buffer".
  OsResult<void> read_exact(char* buffer, size_t size) {
    while (size > 0) {
      OsResult<size_t> got = read(buffer, size);
      if (!got) return got.error();
      if (*got == 0) return OsError{"failed to fill whole buffer", "unexpected end of file"};
      buffer += *got;
      size -= *got;
    }
    return {};
  }
};

// Called by move_to_trash with what the entry is at that moment (metadata
// and identity, links not followed), read through the very folder the move
// renames it from, as late before the rename as the system allows. An error
// stops the move and becomes its answer.
using TrashCheck = std::function<Result<void>(const LinkMetadata&, const FileIdentity&)>;

// All operating-system access of the core. Implementations are thread-safe:
// every function may be called from any thread at once. Paths are native
// paths; every call works on paths of any length.
class Platform {
 public:
  virtual ~Platform() = default;

  // The path's own metadata; a link is described, never followed.
  virtual OsResult<LinkMetadata> link_metadata(const std::string& path) = 0;

  // The metadata of what path leads to, links followed.
  virtual OsResult<LinkMetadata> metadata(const std::string& path) = 0;

  // The identity and allocated size of the file at path (a link itself, not
  // its target).
  virtual OsResult<FileIdentityInfo> file_identity(const std::string& path) = 0;

  // Opens the regular file at path for reading. A link at the path itself is
  // never followed, and nothing but a regular file is opened: a folder, FIFO,
  // device or socket is refused without ever being read (and a FIFO without
  // waiting for a writer). Fails with the system's text.
  virtual OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) = 0;

  // The fast way to the same file as check_location followed by open_file:
  // opens the regular file at path in one pass over the path, only when no
  // level of the path is a link, with the same refusals as open_file (a
  // folder, FIFO, device or socket is never opened for reading). Nothing
  // whenever that fails, for any reason; the caller then takes the exact
  // way, which says why. A layer whose open examines every level anyway may
  // always answer nothing.
  virtual std::unique_ptr<OpenFile> open_file_without_links(const std::string& path) = 0;

  // Opens the folder's listing. A subfolder that is the root of another mount
  // is reported as a mount point (kAttributeDirectory | kAttributeReparsePoint,
  // tag kReparseTagMountPoint), so a walk never leaves its file system.
  virtual OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) = 0;

  // The walk's fast way to the same result as check_location followed by
  // list_directory: opens the folder's listing in one pass over the path,
  // only when no level of the path is a link. Nothing whenever that fails,
  // for any reason; the caller then takes the exact way, which says why.
  virtual std::unique_ptr<DirectoryListing> list_directory_without_links(const std::string& path) = 0;

  // The absolute path with every link and "." or ".." component resolved.
  virtual OsResult<std::string> canonical_path(const std::string& path) = 0;

  // The space of the volume that holds path; nothing when it cannot be read.
  virtual std::optional<VolumeSpace> volume_space(const std::string& path) = 0;

  // The mounted file systems, in the mount table's order; empty when the
  // table cannot be read.
  virtual std::vector<MountedFileSystem> mounted_file_systems() = 0;

  // How many processors this process may run on (its affinity, not merely
  // what the machine has); at least 1.
  virtual unsigned processor_count() = 0;

  // The value of an environment variable; nothing when it is not set.
  virtual std::optional<std::string> environment_variable(const std::string& name) = 0;

  // The contents of a small regular file, links followed. Fails when the
  // file cannot be read, is not a regular file or holds more than max_bytes.
  virtual OsResult<std::string> read_small_file(const std::string& path, std::size_t max_bytes) = 0;

  // Runs body on a new detached thread with the given stack size. Fails with
  // the system's text when the thread cannot be created; body is then not run.
  virtual Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) = 0;

  // Starts body on a new thread that the caller joins, as a ThreadStart
  // does (base/thread_start.h).
  virtual std::optional<std::thread> start_thread(std::function<void()> body) {
    return start_standard_thread(std::move(body));
  }

  // Runs the calling thread below normal priority, for long work on every
  // processor that would otherwise leave the window and its page waiting for
  // one. The thread keeps it until it ends; threads that it starts may not
  // inherit it. Nothing changes where the system refuses.
  virtual void run_this_thread_in_background() = 0;

  // How many more files and folders this process may hold open at once:
  // its limit less those open now. Nothing where the system sets no limit
  // that a walk could reach.
  virtual std::optional<std::size_t> descriptors_available() { return std::nullopt; }

  // True when path lies inside the operating system's own folders.
  virtual bool is_system_path(const std::string& path) = 0;

  // True when path lies inside a trash of this user, where files wait to be
  // restored or emptied: on Linux the home trash ($XDG_DATA_HOME/Trash, else
  // ~/.local/share/Trash, also in its canonical form) and the trashes at the
  // top of a mount ($topdir/.Trash/$uid, $topdir/.Trash-$uid); on Windows the
  // $Recycle.Bin folders. Only reads; false when it cannot tell.
  virtual bool is_in_trash(const std::string& path) = 0;

  // Moves the entry at path to the user's trash, from where it can be
  // restored, and only when it is still the entry the caller checked. The
  // folder that holds it is reached with no link at any level; `last_check`
  // then receives the entry's facts as read through that folder, right
  // before the entry is renamed from that same folder, so a link or another
  // folder swapped in afterwards is never followed. What arrives in the
  // trash is proven to be the checked file; another file that took its
  // place meanwhile is put back and the move fails. The answer is the
  // proof: success means that the checked file left its place for the
  // trash, whatever the path leads to by then. It is only ever renamed:
  // when no trash can take it (another device, a memory file system, a
  // system mount, no permission) the call fails with the system's text and
  // the entry stays where it is, never deleted or copied. Fails with
  // last_check's error when that refuses; nothing is moved then.
  virtual Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) = 0;

  // Shows the entry at path selected in the desktop's file manager; where no
  // file manager offers that, opens the folder that holds it. Blocks until
  // the request was delivered. Fails with the system's text.
  virtual Result<void> reveal_in_file_manager(const std::string& path) = 0;

  // Starts the desktop's default handler for the trash and answers without
  // waiting for it. Fails with the system's text when the desktop has no
  // handler or it cannot start.
  virtual Result<void> open_trash() = 0;
};

// Forwards every call to another platform, so a test double overrides only
// the call it breaks.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& inner) : inner_(inner) {}
  OsResult<LinkMetadata> link_metadata(const std::string& path) override {
    return inner_.link_metadata(path);
  }
  OsResult<LinkMetadata> metadata(const std::string& path) override { return inner_.metadata(path); }
  OsResult<FileIdentityInfo> file_identity(const std::string& path) override {
    return inner_.file_identity(path);
  }
  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    return inner_.open_file(path);
  }
  // A wrapper always takes the exact way, so that a test double that changes
  // link_metadata or open_file is consulted by every open.
  std::unique_ptr<OpenFile> open_file_without_links(const std::string&) override { return nullptr; }
  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
    return inner_.list_directory(path);
  }
  // A wrapper always takes the exact way, so that a test double that changes
  // link_metadata or list_directory is consulted by every walk.
  std::unique_ptr<DirectoryListing> list_directory_without_links(const std::string&) override {
    return nullptr;
  }
  OsResult<std::string> canonical_path(const std::string& path) override {
    return inner_.canonical_path(path);
  }
  std::optional<VolumeSpace> volume_space(const std::string& path) override {
    return inner_.volume_space(path);
  }
  std::vector<MountedFileSystem> mounted_file_systems() override {
    return inner_.mounted_file_systems();
  }
  unsigned processor_count() override { return inner_.processor_count(); }
  std::optional<std::string> environment_variable(const std::string& name) override {
    return inner_.environment_variable(name);
  }
  OsResult<std::string> read_small_file(const std::string& path, std::size_t max_bytes) override {
    return inner_.read_small_file(path, max_bytes);
  }
  Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) override {
    return inner_.start_detached_thread(stack_bytes, std::move(body));
  }
  std::optional<std::thread> start_thread(std::function<void()> body) override {
    return inner_.start_thread(std::move(body));
  }
  void run_this_thread_in_background() override { inner_.run_this_thread_in_background(); }
  std::optional<std::size_t> descriptors_available() override { return inner_.descriptors_available(); }
  bool is_system_path(const std::string& path) override { return inner_.is_system_path(path); }
  bool is_in_trash(const std::string& path) override { return inner_.is_in_trash(path); }
  Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) override {
    return inner_.move_to_trash(path, last_check);
  }
  Result<void> reveal_in_file_manager(const std::string& path) override {
    return inner_.reveal_in_file_manager(path);
  }
  Result<void> open_trash() override { return inner_.open_trash(); }

 private:
  Platform& inner_;
};

// The operating system this program was built for; lives for the process.
Platform& default_platform();

// The platform's way of starting a thread, for a part that starts threads
// without knowing the platform (the runtime). os outlives what it starts.
inline ThreadStart thread_start_of(Platform& os) {
  return [&os](std::function<void()> body) { return os.start_thread(std::move(body)); };
}

// Fits the process to the limits it was started under; called once at
// start, before any thread. It raises the limit of open files to the most
// it may set, as programs that walk trees do: a desktop's default of 1,024
// (or a container's few dozen) is a limit of the session, not of the disk.
// Under a limit of address space it keeps the allocator from reserving room
// for each thread of its own, which would spend that limit on reservations.
// Does nothing where there are no such limits.
void adapt_to_process_limits();

}  // namespace heathmoor
