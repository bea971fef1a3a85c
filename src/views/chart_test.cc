/*
 * Tests build_chart on small hand-built scans: folding of small children, the cap of 18 with its
 * id tie-break, zero-size children, the depth limit and the shared budget. Each test grows a tree
 * from a directory at item 0 with add_item and charts it with the full depth and budget. Results
 * are compared as "name:size" lists.
 */
#include "views/chart.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace heathmoor {
namespace {

ScanItem entry(uint64_t size, bool directory = false) {
  ScanItem item;
  // Logical and allocated sizes are equal, so the chart is the same for either metric; chart_of
  // asks for the logical one.
  item.logical = item.allocated = size;
  item.files = directory ? 0 : 1;
  item.directory = directory;
  return item;
}

ScanData tree() { return ScanData("/root", "root", entry(0, true)); }

ChartNode chart_of(const ScanData& scan, ItemId id = 0, uint64_t* spent = nullptr) {
  uint64_t budget = kChartBudget;
  ChartNode chart = build_chart(scan, id, kChartDepth, budget, false);
  // The budget left is subtracted from the starting budget to give the number of units spent.
  if (spent != nullptr) *spent = kChartBudget - budget;
  return chart;
}

// "name:size" of each child; a remainder node shows as "Other items:size".
std::vector<std::string> children_of(const ChartNode& node) {
  std::vector<std::string> shown;
  for (const ChartNode& child : node.children) shown.push_back(child.name + ":" + std::to_string(child.size));
  return shown;
}

using Shown = std::vector<std::string>;

TEST(Chart, SmallChildrenFromTheFifthOnFoldIntoTheRemainder) {
  ScanData scan = tree();
  // Items get ids 1 to 7 in insertion order, so chart order is f3, f1, f5, f6, f2, f0, f4. At
  // positions six and seven, 4 × 200 = 800 < 1000, so both fold into 8, while the fifth, 42, gives
  // 8400 and is drawn.
  const uint64_t sizes[] = {4, 300, 42, 500, 4, 100, 50};  // added out of chart order
  for (size_t i = 0; i < std::size(sizes); ++i) {
    scan.add_item(0, "f" + std::to_string(i), entry(sizes[i]));
  }
  const ChartNode chart = chart_of(scan);
  EXPECT_EQ(chart.size, 1000u);
  EXPECT_EQ(children_of(chart), (Shown{"f3:500", "f1:300", "f5:100", "f6:50", "f2:42", "Other items:8"}));
  const ChartNode& other = chart.children.back();
  EXPECT_TRUE(other.other && other.directory && other.children.empty());
  EXPECT_EQ(other.id, 0u) << "a remainder node carries its parent's id";

  EXPECT_EQ(to_json(chart.children[0]).dump(),
            R"({"id":4,"name":"f3","size":500,"directory":false,"other":false,"children":[]})");
}

TEST(Chart, AtMostEighteenOfEqualChildrenInIdOrder) {
  ScanData scan = tree();
  // All 25 tie at size 10, so the lower ids 1 to 18 are drawn and the other seven fold into 7 × 10
  // = 70.
  for (int i = 0; i < 25; ++i) scan.add_item(0, "f" + std::to_string(i), entry(10));
  const ChartNode chart = chart_of(scan);
  ASSERT_EQ(chart.children.size(), 19u);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(chart.children[i].id, i + 1);
  EXPECT_EQ(children_of(chart).back(), "Other items:70");
}

TEST(Chart, ZeroSizeChildrenAreDrawnWithoutARemainder) {
  ScanData scan = tree();
  // No child is below 1/200 of a zero-size parent, and the two past the cap sum to 0, which adds
  // no remainder node.
  for (int i = 0; i < 20; ++i) scan.add_item(0, "z" + std::to_string(i), entry(0));
  const ChartNode chart = chart_of(scan);
  EXPECT_EQ(chart.children.size(), 18u);
  for (const ChartNode& child : chart.children) EXPECT_FALSE(child.other);
}

TEST(Chart, AFolderOnTheFourthLevelIsALeafWithItsFullSize) {
  ScanData scan = tree();
  ItemId folder = 0;
  // Depth 4 at the root leaves d4 with depth 0, so it is a leaf that keeps its rolled-up size of
  // 77.
  for (int level = 1; level <= 5; ++level) folder = scan.add_item(folder, "d" + std::to_string(level), entry(0, true));
  scan.add_item(folder, "file", entry(77));
  const ChartNode chart = chart_of(scan);
  const ChartNode* node = &chart;
  for (int level = 1; level <= 4; ++level) {
    ASSERT_EQ(node->children.size(), 1u) << "level " << level;
    node = &node->children[0];
  }
  EXPECT_EQ(node->name, "d4");
  EXPECT_EQ(node->size, 77u);
  EXPECT_TRUE(node->children.empty());

  // The file is the last item added, so its id is items.size() - 1; it has no children to chart.
  const ChartNode file_chart = chart_of(scan, scan.items.size() - 1);
  EXPECT_EQ(file_chart.name, "file");
  EXPECT_TRUE(file_chart.children.empty());
}

TEST(Chart, BudgetSpentInsideTheFirstChildFoldsTheRootsLaterChildren) {
  // big/ holds 18 folders of 18 folders of two files each: far more than
  // 450 nodes within four levels.
  ScanData scan = tree();
  // Sizes: big holds 18 × 18 × 200 = 64800. Costs: big takes 1 unit, and each b folder with
  // everything below it takes 1 + 18 × 3 = 55. After eight b folders 441 units are spent, so the
  // budget runs out in the ninth. "second" then folds for lack of budget, even though 1000 × 200
  // is not below the root's 65800.
  const ItemId big = scan.add_item(0, "big", entry(0, true));
  for (int b = 0; b < 18; ++b) {
    const ItemId middle = scan.add_item(big, "b" + std::to_string(b), entry(0, true));
    for (int c = 0; c < 18; ++c) {
      const ItemId low = scan.add_item(middle, "c" + std::to_string(c), entry(0, true));
      scan.add_item(low, "x", entry(100));
      scan.add_item(low, "y", entry(100));
    }
  }
  scan.add_item(0, "second", entry(1000));
  uint64_t spent = 0;
  const ChartNode chart = chart_of(scan, 0, &spent);
  EXPECT_EQ(spent, kChartBudget);
  EXPECT_EQ(children_of(chart), (Shown{"big:64800", "Other items:1000"}));

  // Counts drawn nodes below the root, skipping remainder nodes; each drawn node costs exactly one
  // unit, so the count equals the units spent.
  std::function<uint64_t(const ChartNode&)> drawn = [&](const ChartNode& node) {
    uint64_t count = 0;
    for (const ChartNode& child : node.children) {
      if (!child.other) count += 1 + drawn(child);
    }
    return count;
  };
  EXPECT_EQ(drawn(chart), kChartBudget);
}

}  // namespace
}  // namespace heathmoor
