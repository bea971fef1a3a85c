// Run by ctest a second time in a child process whose limit of open files
// is a few dozen (prlimit --nofile), as in a container: the scan and the
// comparison keep what they hold open within it and end complete, with
// every item and every group. Without the limit they end the same way.

#include <gtest/gtest.h>

#include <string>

#include "testing/comparison_calls.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::TempTree;

TEST(FewOpenFiles, AScanAndAComparisonEndCompleteWithEverything) {
  TempTree tree;
  constexpr int kFolders = 60;
  constexpr int kLargeFolderFiles = 3000;  // several readings, each leaving the folder open
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "f" + std::to_string(i) + "/deeper/";
    tree.file(folder + "copy", "contents " + std::to_string(i));
    tree.file("g" + std::to_string(i) + "/copy", "contents " + std::to_string(i));
  }
  for (int i = 0; i < kLargeFolderFiles; ++i) tree.file("large/" + std::to_string(i));
  // Folders: f_i, f_i/deeper, g_i, large; files: two copies a pair, the large folder's.
  const int items = 3 * kFolders + 1 + 2 * kFolders + kLargeFolderFiles;

  Backend backend;
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  Json status = backend.value("scan_status", testing::scan_id_payload(scan_id));
  EXPECT_EQ(status["phase"], "complete");
  EXPECT_EQ(status["visited"], items);
  EXPECT_EQ(status["skipped"], 0);
  EXPECT_EQ(status["root"]["files"], 2 * kFolders + kLargeFolderFiles);

  const Json comparison = testing::compare(backend, scan_id);
  EXPECT_EQ(comparison["phase"], "complete");
  EXPECT_EQ(comparison["skipped"], 0);
  EXPECT_EQ(comparison["groups"].size(), static_cast<size_t>(kFolders));
}

}  // namespace
}  // namespace heathmoor
