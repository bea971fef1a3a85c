#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "scan/scan_records.h"

namespace heathmoor {

// One node of a folder's proportional chart: an item, or the remainder node
// "Other items" that sums the children of a node that were not drawn.
struct ChartNode {
  ItemId id = 0;  // a remainder node carries the id of the node it belongs to
  std::string name;  // display form
  uint64_t size = 0;  // the size metric; a remainder node's sum saturates
  bool directory = false;
  bool other = false;
  std::vector<ChartNode> children;  // chart order, then the remainder node
};

inline constexpr int kChartDepth = 4;
inline constexpr uint64_t kChartBudget = 450;
inline constexpr size_t kChartMaxChildren = 18;

// The chart of an item down to `depth` levels below it. Children are taken
// in chart order (size metric descending, then item id ascending); of them
// at most 18 are drawn, from the fifth on only those holding at least 1/200
// of their parent, and each drawn node spends one unit of `budget`, shared
// by the whole build and spent depth first. The rest of a node's children
// are summed into its remainder node. Its cost is bounded by the budget and
// linear in the children of each drawn node.
// Requires: the scan's mutex is held; id is an item of scan.
ChartNode build_chart(const ScanData& scan, ItemId id, int depth, uint64_t& budget, bool allocated);

Json to_json(const ChartNode& node);

}  // namespace heathmoor
