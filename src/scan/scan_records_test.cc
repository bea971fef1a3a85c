#include "scan/scan_records.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

ScanData scan_of(std::string root_path, std::string_view root_name) {
  ScanItem root;
  root.name = root_name;
  root.directory = true;
  return ScanData(std::move(root_path), root);
}

ScanItem file(std::string_view name, uint64_t logical, uint64_t allocated) {
  ScanItem item;
  item.name = name;
  item.logical = logical;
  item.allocated = allocated;
  item.files = 1;
  return item;
}

TEST(ScanRecords, ItemViewJsonHasItsTenKeysInOrderAndEscapesText) {
  ScanData scan = scan_of("/data", "data");
  ScanItem folder;
  folder.name = "sub";
  folder.directory = true;
  const ItemId sub = scan.add_item(0, folder);
  ScanItem odd = file("a\"b\\c\td\x1f caf\xC3\xA9 \xE9", 3, 4096);
  odd.modified = 1700000000000000000;
  odd.note = Note::of("Metadata unavailable");
  const ItemId id = scan.add_item(sub, odd);

  EXPECT_EQ(to_json(snapshot_item(scan, 0)).dump(),
            R"({"id":0,"parent":null,"name":"data","path":"/data","directory":true,"logical":3,)"
            R"("allocated":4096,"files":1,"note":null,"modified":0})");
  EXPECT_EQ(to_json(snapshot_item(scan, id)).dump(),
            "{\"id\":2,\"parent\":1,\"name\":\"a\\\"b\\\\c\\td\\u001f caf\xC3\xA9 \xEF\xBF\xBD\","
            "\"path\":\"/data/sub/a\\\"b\\\\c\\td\\u001f caf\xC3\xA9 \xEF\xBF\xBD\",\"directory\":false,"
            "\"logical\":3,\"allocated\":4096,\"files\":1,\"note\":\"Metadata unavailable\","
            "\"modified\":1700000000000000000}");
  const ItemView view = snapshot_item(scan, id);
  EXPECT_EQ(view.native_path, "/data/sub/a\"b\\c\td\x1f caf\xC3\xA9 \xE9") << "native bytes kept";
}

TEST(ScanRecords, AddingAnItemKeepsChildOrderAndSaturatesFolderSums) {
  ScanData scan = scan_of("/", "/");
  scan.add_item(0, file("big", UINT64_MAX - 1, UINT64_MAX - 1));
  scan.add_item(0, file("more", 5, 5));
  const ScanItem& root = scan.items[0];
  EXPECT_EQ(root.logical, UINT64_MAX);
  EXPECT_EQ(root.allocated, UINT64_MAX);
  EXPECT_EQ(root.files, 2u);
  EXPECT_EQ(scan.visited, 2u);
  EXPECT_EQ(root.first_child, 1u);
  EXPECT_EQ(scan.items[1].next_sibling, 2u);
  EXPECT_EQ(snapshot_item(scan, 2).path, "/more") << "the root's separator is not doubled";
}

TEST(ScanRecords, DriveJsonAndNull) {
  EXPECT_EQ(to_json(std::optional<DriveInfo>(DriveInfo{"/", 100, 40})).dump(),
            R"({"path":"/","total":100,"free":40})");
  EXPECT_EQ(to_json(std::optional<DriveInfo>()).dump(), "null");
}

}  // namespace
}  // namespace heathmoor
