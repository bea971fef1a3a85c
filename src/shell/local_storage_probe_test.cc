/*
 * Checks probe_local_storage against stores laid out in temporary trees. Some are real SQLite
 * databases written in write-ahead log mode and then cut short, overwritten or changed; others are
 * files and links that are not database files at all. The table test pairs each layout with
 * whether the store should be usable and requires a reason exactly when it is not. The other tests
 * check that probing leaves every entry's bytes and modification time as they were, and that a
 * refusal names the failing entry while a first start's folder is never created.
 */
#include "shell/local_storage_probe.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

constexpr const char* kName = "heathmoor_localhost_0.localstorage";
constexpr const char* kStore = "data/localstorage/heathmoor_localhost_0.localstorage";
constexpr const char* kItemTable =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);";
// One value as WebKit stores it: UTF-16 text in a BLOB.
constexpr const char* kOneValue = "INSERT INTO ItemTable VALUES ('hm-theme', X'22006400610072006b002200');";

// Chooses whether write_database moves the last changes into the database as it closes, or leaves
// them in the '-wal' file.
enum class Log { kCheckpointed, kKept };

// Runs `sql` on the database at `path` in write-ahead log mode, as WebKit
// keeps its store. With Log::kKept the connection ends without moving the
// log into the database, as a run does that ends before its checkpoint: the
// last changes are then only in the "-wal" file, beside its "-shm" index.
void write_database(const std::string& path, const std::string& sql, Log log = Log::kCheckpointed) {
  // SQLite creates the database file but not the folders above it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  // The journal mode is switched first in the same exec, so the changes in `sql` go through a log.
  // With an empty `sql` only the mode switch is written.
  ASSERT_EQ(sqlite3_exec(database, ("PRAGMA journal_mode = WAL;" + sql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(database);
  // This option makes the close skip its checkpoint, so the '-wal' and '-shm' files are left
  // behind.
  if (log == Log::kKept) sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(database);
}

void write_store(testing::TempTree& tree, Log log = Log::kCheckpointed) {
  // One origin's database holding WebKit's table and one value.
  write_database(tree.path(kStore), std::string(kItemTable) + kOneValue, log);
}

// Replaces a file's bytes with themselves after `edit`.
void rewrite(testing::TempTree& tree, const std::string& relative, const std::function<void(std::string&)>& edit) {
  std::string bytes = testing::contents_of(tree.path(relative));
  edit(bytes);
  // tree.file replaces the file's bytes with the edited ones.
  tree.file(relative, bytes);
}

// Bytes that look random, the same at every run.
std::string noise(size_t size) {
  // A fixed seed gives the same bytes on every run, so a failure repeats.
  std::mt19937 generator(41);
  std::string bytes(size, '\0');
  // Each byte keeps only the low eight bits of a 32-bit draw.
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(LocalStorageProbeTest, TakesSoundStoresAndRefusesWhatWebKitWouldReadAsEmptyOrThrowAway) {
  struct Case {
    const char* what;
    std::function<void(testing::TempTree&)> lay;
    bool usable;
  };
  const std::string database = std::string(kName);
  const std::string store = kStore;
  const Case cases[] = {
      {"a first start: no folder yet", [](testing::TempTree&) {}, true},
      {"an empty folder", [](testing::TempTree& tree) { tree.folder("data/localstorage"); }, true},
      {"a store with its last changes still in its log and index",
       [](testing::TempTree& tree) { write_store(tree, Log::kKept); }, true},
      {"a store WebKit made and has not written to yet",
       [&](testing::TempTree& tree) { write_database(tree.path(store), ""); }, true},
      {"empty files, as SQLite leaves them before its first write",
       [&](testing::TempTree& tree) {
         // Zero-length files take probe_entry's empty paths: the database passes because its log
         // is empty too.
         tree.file(store);
         tree.file(store + "-wal");
       },
       true},
      // What SQLite itself judges.
      {"a database of garbage", [&](testing::TempTree& tree) { tree.file(store, std::string(4096, 'g')); }, false},
      {"a database cut short in its header",
       [&](testing::TempTree& tree) {
         write_store(tree);
         // Fifty bytes are fewer than the 100 bytes of SQLite's file header.
         rewrite(tree, store, [](std::string& bytes) { bytes.resize(50); });
       },
       false},
      {"a database cut to half",
       [&](testing::TempTree& tree) {
         write_store(tree);
         // Half the pages are gone, though the header still counts them all.
         rewrite(tree, store, [](std::string& bytes) { bytes.resize(bytes.size() / 2); });
       },
       false},
      {"a sound header followed by random bytes",
       [&](testing::TempTree& tree) {
         write_store(tree);
         // The first 100 bytes, SQLite's file header, stay; everything after them is replaced by
         // 8192 random bytes.
         rewrite(tree, store, [](std::string& bytes) { bytes = bytes.substr(0, 100) + noise(8192); });
       },
       false},
      {"a sound database of another shape",
       [&](testing::TempTree& tree) { write_database(tree.path(store), "CREATE TABLE notes (line TEXT);"); }, false},
      {"WebKit's table beside another",
       [&](testing::TempTree& tree) {
         write_database(tree.path(store), std::string(kItemTable) + "CREATE TABLE notes (line TEXT);");
       },
       false},
      {"the table with its values declared as text",
       [&](testing::TempTree& tree) {
         write_database(tree.path(store),
                        "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value TEXT NOT NULL ON "
                        "CONFLICT FAIL);");
       },
       false},
      {"a value stored as text",
       [&](testing::TempTree& tree) {
         write_database(tree.path(store),
                        std::string(kItemTable) + "INSERT INTO ItemTable VALUES ('hm-theme', 'dark');");
       },
       false},
      {"a value stored as text by a change that is still in the log",
       [&](testing::TempTree& tree) {
         write_store(tree);
         // This second connection opens the checkpointed store and stores text in the value
         // column, leaving that change only in the log, so the probe must read the log to refuse
         // it.
         write_database(tree.path(store), "UPDATE ItemTable SET value = 'dark';", Log::kKept);
       },
       false},
      {"a database of garbage whose log holds every page, which SQLite reads in their place",
       [&](testing::TempTree& tree) {
         write_store(tree, Log::kKept);
         // Only the database file is overwritten; the '-wal' and '-shm' files from write_store
         // stay beside it.
         tree.file(store, std::string(4096, 'g'));
       },
       true},
      {"an empty database whose log holds its changes",
       [&](testing::TempTree& tree) {
         write_store(tree, Log::kKept);
         // probe_entry refuses this through its log check: the database is empty while the '-wal'
         // beside it is not.
         rewrite(tree, store, [](std::string& bytes) { bytes.clear(); });
       },
       false},
      // What SQLite would pass over without a word: a log it cannot read.
      {"a log of garbage",
       [&](testing::TempTree& tree) {
         write_store(tree);
         // Beside a checkpointed database, this log fails the header check at its magic.
         tree.file(store + "-wal", std::string(4096, 'g'));
       },
       false},
      {"a log whose header checksum fails",
       [&](testing::TempTree& tree) {
         write_store(tree, Log::kKept);
         // Byte 12 lies past the magic, format and page size, which still pass, but inside the 24
         // bytes the checksum covers, so flipping its lowest bit makes the stored sums disagree.
         rewrite(tree, store + "-wal", [](std::string& bytes) { bytes[12] ^= 1; });
       },
       false},
      // What is not a file of the store at all.
      {"a FIFO in the database's place",
       [&](testing::TempTree& tree) {
         tree.folder("data/localstorage");
         // The probe opens the FIFO with O_NONBLOCK, so it does not wait for a writer, and then
         // refuses it as not a regular file.
         ASSERT_EQ(::mkfifo(tree.path(store).c_str(), 0600), 0);
       },
       false},
      {"a folder in the log's place", [&](testing::TempTree& tree) { tree.folder(store + "-wal"); }, false},
      {"a link to a sound database elsewhere",
       [&](testing::TempTree& tree) {
         // The target is a sound store, so only the link itself can cause the refusal, through
         // O_NOFOLLOW.
         const std::string elsewhere = tree.path("elsewhere.localstorage");
         write_database(elsewhere, std::string(kItemTable) + kOneValue);
         tree.symlink(elsewhere, store);
       },
       false},
      {"a link to /dev/zero", [&](testing::TempTree& tree) { tree.symlink("/dev/zero", store); }, false},
      {"a file where the folder should be", [](testing::TempTree& tree) { tree.file("data/localstorage", "x"); },
       false},
  };
  // Each case gets a fresh tree, so no layout leaks into the next.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    testing::TempTree tree;
    test.lay(tree);
    const LocalStorageProbe probe = probe_local_storage(tree.path("data/localstorage"));
    // The reason is printed on a mismatch, to show which check decided.
    EXPECT_EQ(probe.usable, test.usable) << probe.reason;
    // A reason must be given exactly when the store is refused.
    EXPECT_EQ(probe.reason.empty(), test.usable);
  }
}

// Every entry of a folder: its contents and the time it last changed.
std::map<std::string, std::pair<std::string, long long>> snapshot(const std::string& folder) {
  // Keyed by file name, so two snapshots compare entry by entry. The time is kept in nanoseconds,
  // so a rewrite with the same bytes still shows.
  std::map<std::string, std::pair<std::string, long long>> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat facts{};
    ::lstat(entry.path().c_str(), &facts);
    entries[entry.path().filename()] = {testing::contents_of(entry.path()),
                                        facts.st_mtim.tv_sec * 1000000000LL + facts.st_mtim.tv_nsec};
  }
  return entries;
}

TEST(LocalStorageProbeTest, ReadsAStoreWithoutWritingMakingOrRemovingAnyOfItsFiles) {
  // Both layouts are probed: the database alone, and the database with its log and index.
  for (const Log log : {Log::kKept, Log::kCheckpointed}) {
    SCOPED_TRACE(log == Log::kKept ? "log and index kept" : "database alone");
    testing::TempTree tree;
    write_store(tree, log);
    const std::string store = tree.path("data/localstorage");
    const auto before = snapshot(store);
    // A kept log leaves the database, its '-wal' and its '-shm', three entries; a checkpointed
    // close leaves the database alone.
    EXPECT_EQ(before.size(), log == Log::kKept ? 3u : 1u);
    EXPECT_TRUE(probe_local_storage(store).usable);
    // Equal snapshots mean no entry was made, removed or rewritten.
    EXPECT_EQ(snapshot(store), before);
  }
}

TEST(LocalStorageProbeTest, NamesTheEntryThatFailsAndCreatesNothing) {
  testing::TempTree tree;
  // tree.file returns the full path, which the expected reason begins with.
  const std::string garbage = tree.file(std::string("data/localstorage/") + kName, "not a database");
  const LocalStorageProbe probe = probe_local_storage(tree.path("data/localstorage"));
  // The reason is the path, then ': ', then local_storage_database_fault's text.
  EXPECT_EQ(probe.reason, garbage + ": not a sound SQLite database: file is not a database");
  EXPECT_EQ(testing::contents_of(garbage), "not a database");

  // None of these three folders exists, so the probe climbs to the tree's root and judges that.
  const std::string first_start = tree.path("fresh/heathmoor/localstorage");
  EXPECT_TRUE(probe_local_storage(first_start).usable);
  struct stat facts{};
  // stat failing on 'fresh' shows that the probe made no folder on the way.
  EXPECT_NE(::stat(tree.path("fresh").c_str(), &facts), 0);
}

}  // namespace
}  // namespace heathmoor
