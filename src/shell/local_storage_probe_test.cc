#include "shell/local_storage_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// The first bytes of a database and of its write-ahead log as SQLite wrote
// them for a table of one row.
const std::string kDatabase = from_hex(
    "53514c69746520666f726d61742033001000020200402020000000010000000100000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001002e6301");
const std::string kLog = from_hex("377f0682002de2180000100000000000b68670f29bfcc045c75789c9c5005e09");

constexpr const char* kName = "heathmoor_localhost_0.localstorage";

std::string with(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(LocalStorageProbeTest, TakesSoundStoresAndRefusesWhatWebKitWouldReadAsEmptyOrThrowAway) {
  struct Case {
    const char* what;
    std::function<void(testing::TempTree&, const std::string& store)> lay;
    bool usable;
  };
  const std::string database = std::string(kName);
  const Case cases[] = {
      {"a first start: no folder yet", [](testing::TempTree&, const std::string&) {}, true},
      {"an empty folder", [](testing::TempTree& tree, const std::string&) { tree.folder("data/localstorage"); },
       true},
      {"a database, its log and its index",
       [&](testing::TempTree& tree, const std::string&) {
         tree.file("data/localstorage/" + database, kDatabase + std::string(4096 - 100, '\0'));
         tree.file("data/localstorage/" + database + "-wal", kLog);
         tree.file("data/localstorage/" + database + "-shm", std::string(32768, 'x'));
       },
       true},
      {"empty files, as SQLite leaves them before its first write",
       [&](testing::TempTree& tree, const std::string&) {
         tree.file("data/localstorage/" + database);
         tree.file("data/localstorage/" + database + "-wal");
       },
       true},
      {"a database of garbage",
       [&](testing::TempTree& tree, const std::string&) {
         tree.file("data/localstorage/" + database, std::string(4096, 'g'));
       },
       false},
      {"a database cut short",
       [&](testing::TempTree& tree, const std::string&) {
         tree.file("data/localstorage/" + database, kDatabase.substr(0, 50));
       },
       false},
      {"a log of garbage",
       [&](testing::TempTree& tree, const std::string&) {
         tree.file("data/localstorage/" + database + "-wal", std::string(4096, 'g'));
       },
       false},
      {"a log whose header checksum fails",
       [&](testing::TempTree& tree, const std::string&) {
         tree.file("data/localstorage/" + database + "-wal", with(kLog, 12, 1));
       },
       false},
      {"a FIFO in the database's place",
       [&](testing::TempTree& tree, const std::string&) {
         tree.folder("data/localstorage");
         ASSERT_EQ(::mkfifo(tree.path("data/localstorage/" + database).c_str(), 0600), 0);
       },
       false},
      {"a folder in the log's place",
       [&](testing::TempTree& tree, const std::string&) { tree.folder("data/localstorage/" + database + "-wal"); },
       false},
      {"a link to a sound database elsewhere",
       [&](testing::TempTree& tree, const std::string&) {
         const std::string elsewhere = tree.file("elsewhere.localstorage", kDatabase);
         tree.symlink(elsewhere, "data/localstorage/" + database);
       },
       false},
      {"a link to /dev/zero",
       [&](testing::TempTree& tree, const std::string&) { tree.symlink("/dev/zero", "data/localstorage/" + database); },
       false},
      {"a file where the folder should be",
       [&](testing::TempTree& tree, const std::string&) { tree.file("data/localstorage", "x"); }, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    testing::TempTree tree;
    const std::string store = tree.path("data/localstorage");
    test.lay(tree, store);
    const LocalStorageProbe probe = probe_local_storage(store);
    EXPECT_EQ(probe.usable, test.usable) << probe.reason;
    EXPECT_EQ(probe.reason.empty(), test.usable);
  }
}

TEST(LocalStorageProbeTest, NamesTheEntryThatFailsAndCreatesNothing) {
  testing::TempTree tree;
  const std::string garbage = tree.file(std::string("data/localstorage/") + kName, "not a database");
  const LocalStorageProbe probe = probe_local_storage(tree.path("data/localstorage"));
  EXPECT_EQ(probe.reason, garbage + ": not a SQLite database");
  EXPECT_EQ(testing::contents_of(garbage), "not a database");

  const std::string first_start = tree.path("fresh/heathmoor/localstorage");
  EXPECT_TRUE(probe_local_storage(first_start).usable);
  struct stat facts{};
  EXPECT_NE(::stat(tree.path("fresh").c_str(), &facts), 0);
}

}  // namespace
}  // namespace heathmoor
