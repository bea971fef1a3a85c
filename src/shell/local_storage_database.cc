#include "shell/local_storage_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace heathmoor {
namespace {

// The table as WebKit creates it; its UNIQUE key brings the one index.
constexpr std::string_view kItemTable =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)";
constexpr std::string_view kItemIndex = "sqlite_autoindex_ItemTable_1";

// A read-only view of the files on disk, for SQLite. A read-only connection
// through SQLite's own file layer still creates the "-wal" and "-shm" files
// that are missing and writes the "-shm" index; this one cannot. Each file is
// opened read-only, or, when missing, reads as empty; every write, truncation
// and removal fails; locks are granted without touching the file. Without
// shared memory, SQLite keeps the log's index in its own memory, which it
// does in exclusive locking mode only.
struct ViewFile {
  sqlite3_file base;
  // -1 for a file that does not exist.
  int fd;
};

int view_close(sqlite3_file* file) {
  auto* view = reinterpret_cast<ViewFile*>(file);
  if (view->fd >= 0) ::close(view->fd);
  view->fd = -1;
  return SQLITE_OK;
}

int view_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const int fd = reinterpret_cast<ViewFile*>(file)->fd;
  auto* bytes = static_cast<char*>(buffer);
  int got = 0;
  while (fd >= 0 && got < amount) {
    const ssize_t now = ::pread(fd, bytes + got, static_cast<size_t>(amount - got), offset + got);
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return SQLITE_IOERR_READ;
    if (now == 0) break;
    got += static_cast<int>(now);
  }
  if (got == amount) return SQLITE_OK;
  // SQLite requires the rest of a short read to be zeros.
  std::memset(bytes + got, 0, static_cast<size_t>(amount - got));
  return SQLITE_IOERR_SHORT_READ;
}

int view_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int view_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int view_sync(sqlite3_file*, int) { return SQLITE_OK; }

int view_file_size(sqlite3_file* file, sqlite3_int64* size) {
  const int fd = reinterpret_cast<ViewFile*>(file)->fd;
  struct stat facts{};
  if (fd >= 0 && ::fstat(fd, &facts) != 0) return SQLITE_IOERR_FSTAT;
  *size = fd >= 0 ? facts.st_size : 0;
  return SQLITE_OK;
}

int view_lock(sqlite3_file*, int) { return SQLITE_OK; }
int view_check_reserved_lock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int view_file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int view_sector_size(sqlite3_file*) { return 4096; }
int view_device_characteristics(sqlite3_file*) { return 0; }

sqlite3_io_methods view_methods() {
  sqlite3_io_methods methods{};
  methods.iVersion = 1;
  methods.xClose = view_close;
  methods.xRead = view_read;
  methods.xWrite = view_write;
  methods.xTruncate = view_truncate;
  methods.xSync = view_sync;
  methods.xFileSize = view_file_size;
  methods.xLock = view_lock;
  methods.xUnlock = view_lock;
  methods.xCheckReservedLock = view_check_reserved_lock;
  methods.xFileControl = view_file_control;
  methods.xSectorSize = view_sector_size;
  methods.xDeviceCharacteristics = view_device_characteristics;
  return methods;
}

const sqlite3_io_methods kViewMethods = view_methods();

int view_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* view = reinterpret_cast<ViewFile*>(file);
  view->base.pMethods = nullptr;
  view->fd = -1;
  // Temporary files have no name; the connection keeps them in memory.
  if (name == nullptr) return SQLITE_CANTOPEN;
  const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && (errno != ENOENT || (flags & SQLITE_OPEN_MAIN_DB) != 0)) return SQLITE_CANTOPEN;
  struct stat facts{};
  if (fd >= 0 && (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode))) {
    ::close(fd);
    return SQLITE_CANTOPEN;
  }
  view->fd = fd;
  view->base.pMethods = &kViewMethods;
  if (out_flags != nullptr) *out_flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int view_delete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// As SQLite's own file layer: an empty file counts as missing, so that an
// empty "-wal" file is no log.
int view_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  struct stat facts{};
  const bool present = ::lstat(name, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0;
  *result = flags == SQLITE_ACCESS_READWRITE ? 0 : present;
  return SQLITE_OK;
}

int view_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  std::string full = name;
  if (!full.starts_with('/')) {
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) return SQLITE_CANTOPEN;
    full = std::string(folder) + "/" + full;
    std::free(folder);
  }
  if (full.size() >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return SQLITE_OK;
}

sqlite3_vfs* system_files() { return sqlite3_vfs_find(nullptr); }
int view_randomness(sqlite3_vfs*, int size, char* out) {
  return system_files()->xRandomness(system_files(), size, out);
}
int view_sleep(sqlite3_vfs*, int microseconds) { return system_files()->xSleep(system_files(), microseconds); }
int view_current_time(sqlite3_vfs*, double* now) { return system_files()->xCurrentTime(system_files(), now); }
int view_last_error(sqlite3_vfs*, int, char*) { return 0; }

constexpr const char* kViewName = "heathmoor-read-only-view";

// Registered once, never as the default.
const char* read_only_view() {
  static const bool registered = [] {
    static sqlite3_vfs view{};
    view.iVersion = 1;
    view.szOsFile = sizeof(ViewFile);
    view.mxPathname = 4096;
    view.zName = kViewName;
    view.xOpen = view_open;
    view.xDelete = view_delete;
    view.xAccess = view_access;
    view.xFullPathname = view_full_pathname;
    view.xRandomness = view_randomness;
    view.xSleep = view_sleep;
    view.xCurrentTime = view_current_time;
    view.xGetLastError = view_last_error;
    return sqlite3_vfs_register(&view, 0) == SQLITE_OK;
  }();
  return registered ? kViewName : nullptr;
}

class Connection {
 public:
  ~Connection() { sqlite3_close(database_); }
  sqlite3** out() { return &database_; }
  sqlite3* get() const { return database_; }
  std::string error() const { return database_ != nullptr ? sqlite3_errmsg(database_) : "out of memory"; }

 private:
  sqlite3* database_ = nullptr;
};

using Row = std::vector<std::optional<std::string>>;

// Every row that `sql` gives, each column as text (nullopt for NULL); nullopt
// with the connection's error when SQLite cannot run it.
std::optional<std::vector<Row>> rows_of(const Connection& connection, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection.get(), sql, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
  std::vector<Row> rows;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      row.push_back(text == nullptr ? std::nullopt : std::optional<std::string>(text));
    }
  }
  sqlite3_finalize(statement);
  if (step != SQLITE_DONE) return std::nullopt;
  return rows;
}

bool is_fresh_or_webkits(const std::vector<Row>& schema) {
  if (schema.empty()) return true;
  if (schema.size() != 2) return false;
  const Row table = {"table", "ItemTable", std::string(kItemTable)};
  const Row index = {"index", std::string(kItemIndex), std::nullopt};
  return (schema[0] == table && schema[1] == index) || (schema[0] == index && schema[1] == table);
}

}  // namespace

std::string local_storage_database_fault(const std::string& path) {
  const char* view = read_only_view();
  if (view == nullptr) return "SQLite could not be prepared to read it";
  Connection connection;
  if (sqlite3_open_v2(path.c_str(), connection.out(), SQLITE_OPEN_READONLY, view) != SQLITE_OK) {
    return "SQLite cannot open it: " + connection.error();
  }
  // Before the first read: the log's index in this connection's memory, and
  // the integrity check's sorting too.
  if (!rows_of(connection, "PRAGMA locking_mode = EXCLUSIVE") || !rows_of(connection, "PRAGMA temp_store = MEMORY")) {
    return "SQLite cannot read it: " + connection.error();
  }
  const std::optional<std::vector<Row>> check = rows_of(connection, "PRAGMA integrity_check");
  if (!check) return "not a sound SQLite database: " + connection.error();
  if (check->empty() || check->front() != Row{"ok"}) {
    return "not a sound SQLite database: " +
           (check->empty() ? std::string("no verdict") : check->front()[0].value_or(""));
  }
  const std::optional<std::vector<Row>> schema = rows_of(connection, "SELECT type, name, sql FROM sqlite_schema");
  if (!schema) return "SQLite cannot read its tables: " + connection.error();
  if (!is_fresh_or_webkits(*schema)) return "not a local storage database: its tables are not the ones WebKit writes";
  if (schema->empty()) return "";
  const std::optional<std::vector<Row>> odd =
      rows_of(connection, "SELECT count(*) FROM ItemTable WHERE typeof(key) <> 'text' OR typeof(value) <> 'blob'");
  if (!odd) return "SQLite cannot read its values: " + connection.error();
  if (odd->front() != Row{"0"}) return "holds values that are not text stored as a BLOB";
  return "";
}

}  // namespace heathmoor
