#include "scan/scan_records.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace heathmoor {
namespace {

ScanData scan_of(std::string root_path, std::string_view root_name) {
  ScanItem root;
  root.directory = true;
  return ScanData(std::move(root_path), root_name, root);
}

ScanItem file(uint64_t logical, uint64_t allocated) {
  ScanItem item;
  item.logical = logical;
  item.allocated = allocated;
  item.files = 1;
  return item;
}

TEST(ScanRecords, ItemViewJsonHasItsTenKeysInOrderAndEscapesText) {
  ScanData scan = scan_of("/data", "data");
  ScanItem folder;
  folder.directory = true;
  const ItemId sub = scan.add_item(0, "sub", folder);
  ScanItem odd = file(3, 4096);
  odd.modified = 1700000000000000000;
  odd.note = Note::of("Metadata unavailable");
  const ItemId id = scan.add_item(sub, "a\"b\\c\td\x1f caf\xC3\xA9 \xE9", odd);

  EXPECT_EQ(to_json(snapshot_item(scan, 0)).dump(),
            R"({"id":0,"parent":null,"name":"data","path":"/data","directory":true,"logical":3,)"
            R"("allocated":4096,"files":1,"note":null,"modified":0})");
  EXPECT_EQ(to_json(snapshot_item(scan, id)).dump(),
            "{\"id\":2,\"parent\":1,\"name\":\"a\\\"b\\\\c\\td\\u001f caf\xC3\xA9 \\u0000\\\\xE9\","
            "\"path\":\"/data/sub/a\\\"b\\\\c\\td\\u001f caf\xC3\xA9 \\u0000\\\\xE9\",\"directory\":false,"
            "\"logical\":3,\"allocated\":4096,\"files\":1,\"note\":\"Metadata unavailable\","
            "\"modified\":1700000000000000000}");
  const ItemView view = snapshot_item(scan, id);
  EXPECT_EQ(view.native_path, "/data/sub/a\"b\\c\td\x1f caf\xC3\xA9 \xE9") << "native bytes kept";
}

TEST(ScanRecords, AddingAnItemKeepsChildOrderAndSaturatesFolderSums) {
  ScanData scan = scan_of("/", "/");
  scan.add_item(0, "big", file(UINT64_MAX - 1, UINT64_MAX - 1));
  scan.add_item(0, "more", file(5, 5));
  const ScanItem& root = scan.items[0];
  EXPECT_EQ(root.logical, UINT64_MAX);
  EXPECT_EQ(root.allocated, UINT64_MAX);
  EXPECT_EQ(root.files, 2u);
  EXPECT_EQ(scan.visited, 2u);
  EXPECT_EQ(root.first_child, 1u);
  EXPECT_EQ(scan.items[1].next_sibling, 2u);
  EXPECT_EQ(snapshot_item(scan, 2).path, "/more") << "the root's separator is not doubled";
}

// Names fill the store's blocks to their ends and never straddle two; a
// root named by a path longer than a block gets a block of its own.
TEST(ScanRecords, EveryNameReadsBackWhereverItLies) {
  const std::string long_root = "/" + std::string(3 << 20, 'r');
  ScanData scan = scan_of(long_root, long_root);
  std::vector<std::string> names;
  // 255-byte names, the longest a file system allows, end a 2 MiB block
  // off its boundary; the short ones then fill what is left of it.
  for (size_t i = 0; i < 9000; ++i) {
    names.push_back(std::string(i < 8300 ? 255 : 1 + i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i));
    scan.add_item(0, names.back(), file(1, 1));
  }
  // Compared as truth values: a failure would print megabytes.
  EXPECT_TRUE(scan.name(scan.items[0]) == long_root);
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(scan.name(scan.items[i + 1]), names[i]) << i;
  EXPECT_TRUE(snapshot_item(scan, names.size()).native_path == long_root + "/" + names.back());
}

// A folder's list keeps the order of its appends, whichever folder was
// appended to or unlinked from in between: checked against plain lists.
TEST(ScanRecords, ChildListsFollowEveryAppendAndUnlink) {
  std::mt19937_64 random(20261216);
  ScanData scan = scan_of("/", "/");
  ScanItem folder;
  folder.directory = true;
  std::vector<ItemId> folders = {0};
  for (int i = 0; i < 4; ++i) folders.push_back(scan.add_item(0, "d" + std::to_string(i), folder));
  std::map<ItemId, std::vector<ItemId>> expected = {{0, {folders.begin() + 1, folders.end()}}};
  for (int step = 0; step < 3000; ++step) {
    const ItemId parent = folders[random() % folders.size()];
    std::vector<ItemId>& children = expected[parent];
    // Runs of appends to one folder, as the walk makes, and appends and
    // unlinks anywhere.
    for (int run = random() % 3 == 0 ? 5 : 1; run > 0; --run) {
      if (!children.empty() && random() % 3 == 0) {
        const auto unlinked = children.begin() + static_cast<ptrdiff_t>(random() % 2 ? children.size() - 1
                                                                                      : random() % children.size());
        scan.unlink_item(*unlinked);
        children.erase(unlinked);
      } else {
        children.push_back(scan.add_item(parent, "f", file(1, 1)));
      }
    }
  }
  for (const auto& [parent, children] : expected) {
    std::vector<ItemId> listed;
    for (uint32_t at = scan.items[parent].first_child; at != kNoItem; at = scan.items[at].next_sibling) {
      listed.push_back(at);
    }
    EXPECT_EQ(listed, children) << parent;
  }
}

// An identity keeps every bit of its volume and index, on whichever of the
// volumes the process has met, and is never taken for another one's.
TEST(ScanRecords, StoredIdentitiesKeepTheirVolumeAndIndex) {
  const std::vector<FileIdentity> identities = {{0, 0}, {UINT64_MAX, UINT64_MAX}, {7, 42}, {8, 42}, {7, 1ULL << 40}};
  const std::vector<StoredIdentity> stored(identities.begin(), identities.end());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_TRUE(stored[i]) << i;
    EXPECT_TRUE(*stored[i] == identities[i]) << i;
    for (size_t j = 0; j < identities.size(); ++j) EXPECT_EQ(stored[i] == identities[j], i == j) << i << " " << j;
  }
  EXPECT_FALSE(StoredIdentity());
  EXPECT_FALSE(StoredIdentity() == FileIdentity{}) << "no identity equals none";
}

TEST(ScanRecords, DriveJsonAndNull) {
  EXPECT_EQ(to_json(std::optional<DriveInfo>(DriveInfo{"/", 100, 40})).dump(),
            R"({"path":"/","total":100,"free":40})");
  EXPECT_EQ(to_json(std::optional<DriveInfo>()).dump(), "null");
}

}  // namespace
}  // namespace heathmoor
