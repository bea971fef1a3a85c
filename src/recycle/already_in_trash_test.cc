#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "recycle/duplicate_safety.h"
#include "recycle/recycle_eligibility.h"
#include "testing/comparison_calls.h"
#include "testing/desktop_sandbox.h"
#include "testing/platforms.h"
#include "testing/recycle_calls.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::Backend;
using testing::TempTree;
using testing::contents_of;
using testing::item_id;

// A home of the test's own whose Trash already holds a copy of a document,
// with the .trashinfo a file manager writes. A scan of the home lists the
// Trash like any folder.
class HomeWithATrash : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* place : {"Desktop", "Documents"}) home_.file(std::string(place) + "/report.txt", kContents);
    trashed_ = home_.file(".local/share/Trash/files/report.txt", kContents);
    info_ = home_.file(".local/share/Trash/info/report.txt.trashinfo",
                       "[Trash Info]\nPath=" + home_.path("Downloads/report.txt") +
                           "\nDeletionDate=2026-12-01T10:00:00\n");
    scan_id_ = testing::scan_folder(backend_, home_.root());
  }

  static constexpr const char* kContents = "quarterly figures";
  // Made first: it sets HOME and XDG_DATA_HOME once, which the test then
  // points at its own home.
  const testing::DesktopSandbox& sandbox_ = testing::desktop_sandbox();
  TempTree home_;
  testing::ScopedVariable home_variable_{"HOME", home_.root()};
  testing::ScopedVariable data_home_{"XDG_DATA_HOME", home_.path(".local/share")};
  Backend backend_;
  uint64_t scan_id_ = 0;
  std::string trashed_, info_;
};

// Kept as the reference copy, the Trash's copy would let the only copy
// outside the Trash be moved there too.
TEST_F(HomeWithATrash, ACopyInTheTrashIsNeverCompared) {
  Json comparison = testing::compare(backend_, scan_id_);
  EXPECT_EQ(comparison["candidates"], 2);
  ASSERT_EQ(comparison["groups"].size(), 1u) << comparison.dump();
  EXPECT_EQ(testing::item_paths(comparison["groups"][0]),
            (std::vector<std::string>{home_.path("Desktop/report.txt"), home_.path("Documents/report.txt")}));
}

// Moving it again would orphan its .trashinfo and lose where it came from.
TEST_F(HomeWithATrash, NothingInTheTrashIsMovedAgain) {
  const ItemId file = item_id(backend_, trashed_);
  const ItemId info = item_id(backend_, info_);
  const std::string info_before = contents_of(info_);
  auto answer = testing::recycle(backend_, scan_id_, {file, info});
  ASSERT_TRUE(answer) << answer.error().text;
  const std::string refused(kAlreadyInTrash);
  Json result = Json::parse(*answer);
  EXPECT_EQ(result["recycled"], Json::array());
  EXPECT_EQ(result["failed"], Json::array({Json::array({file, refused}), Json::array({info, refused})}));
  EXPECT_TRUE(fs::exists(trashed_));
  EXPECT_EQ(contents_of(info_), info_before);
  EXPECT_FALSE(fs::exists(home_.path(".local/share/Trash/files/report.2.txt")));
}

// Running as root, every user's trash on a volume is in reach: their files
// are listed, but neither compared nor moved, which would orphan their
// .trashinfo files in root's own trash.
TEST(AlreadyInTheTrash, EveryUsersTrashOnAVolume) {
  testing::desktop_sandbox();
  TempTree tree;
  testing::ScopedVariable data_home("XDG_DATA_HOME", tree.path("data"));
  const std::string volume = tree.folder("volume");
  if (!testing::make_volume_image(tree.path("volume.img")) || !testing::mount_image(tree.path("volume.img"), volume)) {
    GTEST_SKIP() << "mounting a volume needs root and a loop device";
  }
  testing::Mounted unmount{volume};
  constexpr const char* kContents = "quarterly figures";
  const std::string kept[] = {tree.file("volume/Desktop/report.txt", kContents),
                              tree.file("volume/Documents/report.txt", kContents)};
  fs::permissions(tree.folder("volume/.Trash"), fs::perms::all | fs::perms::sticky_bit);
  std::vector<std::string> trashed;
  for (const char* trash : {"volume/.Trash-1000", "volume/.Trash/1000"}) {
    trashed.push_back(tree.file(std::string(trash) + "/files/report.txt", kContents));
    trashed.push_back(tree.file(std::string(trash) + "/info/report.txt.trashinfo",
                                "[Trash Info]\nPath=Downloads/report.txt\nDeletionDate=2026-12-01T10:00:00\n"));
  }
  Backend backend;
  const uint64_t scan_id = testing::scan_folder(backend, volume);

  Json comparison = testing::compare(backend, scan_id);
  ASSERT_EQ(comparison["groups"].size(), 1u) << comparison.dump();
  EXPECT_EQ(testing::item_paths(comparison["groups"][0]), std::vector<std::string>(std::begin(kept), std::end(kept)));

  std::vector<ItemId> ids;
  Json refused = Json::array();
  for (const std::string& path : trashed) {
    ids.push_back(item_id(backend, path));
    refused.push_back(Json::array({ids.back(), std::string(kAlreadyInTrash)}));
  }
  auto answer = testing::recycle(backend, scan_id, ids);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(Json::parse(*answer)["failed"], refused);
  for (const std::string& path : trashed) EXPECT_TRUE(fs::exists(path)) << path;
  const std::string uid = std::to_string(::geteuid());
  EXPECT_FALSE(fs::exists(volume + "/.Trash/" + uid));
  EXPECT_FALSE(fs::exists(volume + "/.Trash-" + uid));
}

// A file whose first scanned name lies in the Trash and whose other name
// lies outside it: the name outside stands for the file, so it is grouped
// with its copy, while the Trash's name is neither compared nor ever the
// copy that stays.
TEST(AlreadyInTheTrash, AHardLinkMetFirstInTheTrashLeavesTheNameOutsideToBeCompared) {
  testing::desktop_sandbox();
  TempTree home;
  testing::ScopedVariable home_variable("HOME", home.root());
  testing::ScopedVariable data_home("XDG_DATA_HOME", home.path(".local/share"));
  constexpr const char* kContents = "split contents";
  const std::string outside = home.file("t/split.bin", kContents);
  const std::string trashed = home.hard_link("t/split.bin", ".local/share/Trash/files/split.bin");
  const std::string copy = home.file("t/split-copy.bin", kContents);
  // The walk lists the folder listed last first.
  testing::OrderedPlatform trash_first({"t", ".local"});
  Backend backend(trash_first);
  const uint64_t scan_id = testing::scan_folder(backend, home.root());

  const ItemId trashed_id = item_id(backend, trashed);
  const ItemId outside_id = item_id(backend, outside);
  const ItemId copy_id = item_id(backend, copy);
  {
    std::shared_ptr<ScanState> scan = testing::current_scan(backend);
    auto data = scan->data.read();
    ASSERT_LT(trashed_id, outside_id) << "the scan meets the Trash's name first";
    EXPECT_FALSE(data->items[trashed_id].note.has_value());
    EXPECT_TRUE(data->items[outside_id].note.text().starts_with(kHardLinkNotePrefix));
  }

  Json comparison = testing::compare(backend, scan_id);
  EXPECT_EQ(comparison["candidates"], 2);
  ASSERT_EQ(comparison["groups"].size(), 1u) << comparison.dump();
  EXPECT_EQ(testing::item_paths(comparison["groups"][0]), (std::vector<std::string>{copy, outside}));

  // Both names outside asked for: the one in the Trash never stays for them.
  auto answer = testing::recycle(backend, scan_id, {outside_id, copy_id});
  ASSERT_FALSE(answer) << *answer;
  EXPECT_EQ(answer.error().text, kKeepOneCopy);
  for (const std::string& path : {outside, trashed, copy}) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace heathmoor
