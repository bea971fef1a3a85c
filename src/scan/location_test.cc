/*
 * Tests the order in which check_location refuses paths, over a real tree holding a symbolic link.
 * It also tests the FILETIME conversion at its edges and the volume-space query's path and
 * failure.
 */
#include "scan/location.h"

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::TempTree;

TEST(CheckLocation, TheFirstFailingLevelFromThePathUpwardsDecides) {
  TempTree tree;
  tree.folder("real/inner");
  tree.symlink(tree.path("real"), "link");
  Platform& os = default_platform();
  struct Row {
    const char* relative;
    std::optional<std::string_view> refusal;
  };
  // Each row names a path below the tree and the refusal it expects, or nothing when the path
  // should pass.
  const Row rows[] = {
      {"real/inner", std::nullopt},
      {"real/inner/.", std::nullopt},
      {"link", kLocationLinked},
      // The system follows a link named with a trailing "/" or ".".
      {"link/", kLocationLinked},
      {"link/.", kLocationLinked},
      {"link//./", kLocationLinked},
      {"link/inner", kLocationLinked},
      {"missing", kLocationInaccessible},
      // Below the link, the missing path itself is tested before the link.
      {"link/missing", kLocationInaccessible},
  };
  for (const Row& row : rows) {
    Result<void> checked = check_location(os, tree.path(row.relative));
    if (!row.refusal) {
      EXPECT_TRUE(checked) << row.relative;
    } else {
      ASSERT_FALSE(checked) << row.relative;
      EXPECT_EQ(checked.error().text, *row.refusal) << row.relative;
    }
  }
  // The root has no parent, so the loop ends after its single level passes.
  EXPECT_TRUE(check_location(os, "/"));
}

TEST(FileTime, ConvertsToNanosecondsSince1970WithSaturation) {
  auto of = [](uint64_t ticks) {
    return filetime_to_nanos(FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)});
  };
  EXPECT_EQ(of(0), 0u);
  // The epoch itself gives 0, one tick later gives 100 ns, and 10,000,000 ticks give one second.
  EXPECT_EQ(of(116444736000000000), 0u);
  EXPECT_EQ(of(116444736000000001), 100u);
  EXPECT_EQ(of(116444736000000000 + 10000000), 1000000000u);
  // With the top bit set, the ticks read as negative and fall before the epoch, giving 0; the
  // largest positive value exceeds UINT64_MAX / 100 once converted, so it saturates.
  EXPECT_EQ(of(0x8000000000000000), 0u);
  EXPECT_EQ(of(0x7FFFFFFFFFFFFFFF), UINT64_MAX);
}

TEST(VolumeSpace, DisplaysTheQueriedPath) {
  TempTree tree;
  std::optional<DriveInfo> drive = query_volume_space(default_platform(), tree.root());
  ASSERT_TRUE(drive);
  // The drive's path is the queried path in display form, not the mount point of its volume.
  EXPECT_EQ(drive->path, tree.root());
  EXPECT_GT(drive->total, 0u);
  // A missing path gives nothing rather than the space of the volume above it.
  EXPECT_FALSE(query_volume_space(default_platform(), tree.path("missing")));
}

}  // namespace
}  // namespace heathmoor
