/*
 * Examines the local storage folder and changes nothing. probe_local_storage first checks the
 * nearest existing folder on the way for its kind, access and free room. Only when the folder
 * itself exists does it list the folder and pass each entry to probe_entry, stopping at the first
 * refusal. probe_entry opens an entry through the folder's descriptor without following links,
 * requires a regular file, and judges databases with local_storage_database_fault and logs by
 * their header. Each refusal's reason begins with the path it concerns.
 */
#include "shell/local_storage_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "shell/local_storage_database.h"

namespace heathmoor {
namespace {

constexpr std::string_view kDatabaseSuffix = ".localstorage";
constexpr std::string_view kLogSuffix = ".localstorage-wal";

LocalStorageProbe refused(const std::string& path, const std::string& why) {
  return LocalStorageProbe{false, path + ": " + why};
}

std::string system_text(int error) { return std::strerror(error); }

// Owns one descriptor and closes it when it leaves scope, so every early return leaves nothing
// open; copying is deleted, so the descriptor is closed once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to `size` bytes from the start of the file; fewer only at its end.
std::optional<std::string> read_start(int fd, size_t size) {
  // pread reads at an explicit offset, so the descriptor's position is left alone. A read
  // interrupted by a signal is retried, and a zero return is the end of the file, after which the
  // string is cut to what was read.
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t now = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return std::nullopt;
    if (now == 0) break;
    got += static_cast<size_t>(now);
  }
  bytes.resize(got);
  return bytes;
}

// Reads `width` bytes from `at`, most significant first; the caller keeps at + width within the
// bytes. For example, 00 00 02 00 gives 512.
uint32_t big_endian(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// size & (size - 1) clears the lowest set bit, so the result is zero only for a power of two: 4096
// passes, 4000 does not.
bool valid_page_size(uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The 32-byte header of a write-ahead log: magic, format 3007000, page size,
// and the checksum of its first 24 bytes, in the byte order the magic's last
// bit names. SQLite takes a log whose header fails these as empty, so the
// changes it holds would be lost unseen.
bool holds_log_header(std::string_view header) {
  // A file shorter than 32 bytes comes back short from read_start and cannot hold the header.
  if (header.size() < 32) return false;
  const uint32_t magic = big_endian(header, 0, 4);
  // The magic's low bit is masked off here because it only chooses the byte order.
  if ((magic & ~1u) != 0x377f0682u || big_endian(header, 4, 4) != 3007000u ||
      !valid_page_size(big_endian(header, 8, 4))) {
    return false;
  }
  const bool big = (magic & 1u) != 0;
  auto word = [&](size_t at) {
    const uint32_t read = big_endian(header, at, 4);
    // With the low bit clear, each word is taken little-endian, by swapping its big-endian
    // reading.
    return big ? read : __builtin_bswap32(read);
  };
  uint32_t first = 0;
  uint32_t second = 0;
  // The six words at offsets 0 to 20 are taken two at a time, in three rounds, each feeding both
  // running sums; unsigned addition wraps on overflow.
  for (size_t at = 0; at < 24; at += 8) {
    first += word(at) + second;
    second += word(at + 4) + first;
  }
  return first == big_endian(header, 24, 4) && second == big_endian(header, 28, 4);
}

LocalStorageProbe probe_entry(int folder, const std::string& path, std::string_view name) {
  // O_NONBLOCK: a FIFO put there opens without waiting for a writer.
  Descriptor file(::openat(folder, std::string(name).c_str(),
                           O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // Under O_NOFOLLOW a symbolic link fails to open, and the system's text for that error becomes
  // the reason.
  if (file.get() < 0) return refused(path, system_text(errno));
  struct stat facts{};
  // fstat on the open descriptor judges the very file that was opened, not whatever the name may
  // lead to by now.
  if (::fstat(file.get(), &facts) != 0) return refused(path, system_text(errno));
  if (!S_ISREG(facts.st_mode)) return refused(path, "not a regular file");
  if (name.ends_with(kDatabaseSuffix)) {
    // A non-empty database is judged by local_storage_database_fault. An empty one is checked
    // against its log instead.
    if (facts.st_size > 0) {
      const std::string fault = local_storage_database_fault(path);
      return fault.empty() ? LocalStorageProbe{} : refused(path, fault);
    }
    // SQLite removes the log of an empty database as it opens it.
    struct stat log{};
    const std::string log_name = std::string(name) + "-wal";
    // An absent log, or an empty one, leaves an empty database acceptable.
    if (::fstatat(folder, log_name.c_str(), &log, AT_SYMLINK_NOFOLLOW) == 0 && log.st_size > 0) {
      return refused(path, "empty, while its write-ahead log holds changes");
    }
    return {};
  }
  // Other regular files, such as '-shm' indexes, pass here, and so does an empty log.
  if (!name.ends_with(kLogSuffix) || facts.st_size == 0) return {};
  std::optional<std::string> header = read_start(file.get(), 32);
  // read_start gives nullopt only when pread failed, so errno still holds the cause.
  if (!header) return refused(path, system_text(errno));
  if (!holds_log_header(*header)) return refused(path, "not a SQLite write-ahead log");
  return {};
}

// The folder itself when it exists, else the nearest folder above it.
std::string nearest_existing(std::string path) {
  while (true) {
    struct stat facts{};
    // Any stat failure other than ENOENT, such as EACCES, ends the climb at that path, so the
    // caller's own stat reports it. For example, '/a/b/c' where only '/a' exists gives '/a'.
    if (::stat(path.c_str(), &facts) == 0 || errno != ENOENT) return path;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    path.resize(slash);
  }
}

}  // namespace

LocalStorageProbe probe_local_storage(const std::string& folder) {
  const std::string existing = nearest_existing(folder);
  struct stat facts{};
  if (::stat(existing.c_str(), &facts) != 0) return refused(existing, system_text(errno));
  if (!S_ISDIR(facts.st_mode)) return refused(existing, "not a folder");
  // AT_EACCESS checks search, read and write against the process's effective ids.
  if (::faccessat(AT_FDCWD, existing.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    return refused(existing, system_text(errno));
  }
  struct statvfs room{};
  if (::statvfs(existing.c_str(), &room) != 0) return refused(existing, system_text(errno));
  // f_bavail counts blocks free to unprivileged processes, in units of f_frsize. For example, 200
  // blocks of 4096 bytes make 819200, which is under kMinimumRoom's 1048576, so the store is
  // refused.
  if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < kMinimumRoom) {
    return refused(existing, "the file system is full");
  }
  // A folder that does not exist yet, as at a first start, has no entries to judge.
  if (existing != folder) return {};

  // This descriptor is the base for openat on each entry. fdopendir gets a duplicate because
  // closedir closes the descriptor it was given, while Descriptor closes this one.
  Descriptor listing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() < 0) return refused(folder, system_text(errno));
  DIR* entries = ::fdopendir(::dup(listing.get()));
  if (entries == nullptr) return refused(folder, system_text(errno));
  LocalStorageProbe verdict;
  // errno is zeroed before each readdir, so a null return with errno set can be told apart from
  // the end of the listing.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    verdict = probe_entry(listing.get(), folder + "/" + std::string(name), name);
    if (!verdict.usable) break;
    errno = 0;
  }
  // A refusal from an entry is kept in preference to a later listing error.
  if (verdict.usable && errno != 0) verdict = refused(folder, system_text(errno));
  ::closedir(entries);
  return verdict;
}

}  // namespace heathmoor
