/*
 * Builds a size chart tree. For each node it gathers the children from the sibling chain, moves
 * the 18 first in chart order to the front with nth_element, and insertion-sorts only those. It
 * then recurses into the drawn children and sums the rest into one "Other items" node. The budget,
 * passed by reference, is shared across the whole recursion. to_json turns the tree into nested
 * objects.
 */
#include "views/chart.h"

#include <algorithm>

#include "platform/paths.h"
#include "views/view_order.h"

namespace heathmoor {
namespace {

struct ChartOrder {
  const ScanData& scan;
  bool allocated;
  bool operator()(uint32_t a, uint32_t b) const {
    const uint64_t sa = size_metric(scan.items[a], allocated), sb = size_metric(scan.items[b], allocated);
    // Ties go to the lower id, making the order total, so nth_element and the sort give the same
    // result on every run.
    return sa != sb ? sa > sb : a < b;
  }
};

// An insertion sort: the list holds at most 18 ids.
void sort_by_metric(std::vector<uint32_t>& ids, size_t count, const ChartOrder& before) {
  for (size_t i = 1; i < count; ++i) {
    const uint32_t id = ids[i];
    size_t at = i;
    for (; at > 0 && before(id, ids[at - 1]); --at) ids[at] = ids[at - 1];
    ids[at] = id;
  }
}

// True when part holds less than 1/200 of whole; a product beyond 64 bits
// is never less.
bool below_one_in_200(uint64_t part, uint64_t whole) {
  // Example: part 4 of whole 1000 gives 800 < 1000, so it is below.
  if (part > UINT64_MAX / 200) return false;
  return part * 200 < whole;
}

}  // namespace

ChartNode build_chart(const ScanData& scan, ItemId id, int depth, uint64_t& budget, bool allocated) {
  const ScanItem& item = scan.items[id];
  ChartNode node{id, display_form(scan.name(item)), size_metric(item, allocated), item.directory, false, {}};
  // A node reached at depth 0 or with no budget keeps its full size and gets no children, not even
  // a remainder node.
  if (depth == 0 || budget == 0) return node;

  std::vector<uint32_t> children;
  for (uint32_t child = item.first_child; child != kNoItem; child = scan.items[child].next_sibling) {
    children.push_back(child);
  }
  const ChartOrder before{scan, allocated};
  // Only the first 18 need their exact order; those past the cap are only summed, so their order
  // does not matter.
  if (children.size() > kChartMaxChildren) {
    std::nth_element(children.begin(), children.begin() + kChartMaxChildren, children.end(), before);
  }
  sort_by_metric(children, std::min(children.size(), kChartMaxChildren), before);

  uint64_t remainder = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    const uint64_t size = size_metric(scan.items[children[i]], allocated);
    // i > 3 starts the share test at the fifth child. A zero-size child of a zero-size parent is
    // never below, since 0 < 0 is false.
    const bool folded = i >= kChartMaxChildren || budget == 0 || (i > 3 && below_one_in_200(size, node.size));
    if (folded) {
      remainder = saturating_add(remainder, size);
      continue;
    }
    // The unit is spent before recursing, so the child's descendants draw on what is left; a large
    // first child can use up the budget and fold its parent's later children.
    --budget;
    node.children.push_back(build_chart(scan, children[i], depth - 1, budget, allocated));
  }
  // A remainder node is added only for a non-zero sum, so folded zero-size children leave no node.
  if (remainder > 0) node.children.push_back(ChartNode{id, "Other items", remainder, true, true, {}});
  return node;
}

Json to_json(const ChartNode& node) {
  Json json = Json::object();
  json["id"] = node.id;
  json["name"] = node.name;
  json["size"] = node.size;
  json["directory"] = node.directory;
  json["other"] = node.other;
  Json children = Json::array();
  for (const ChartNode& child : node.children) children.push_back(to_json(child));
  json["children"] = std::move(children);
  return json;
}

}  // namespace heathmoor
