#include "views/view_query.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "scan/scan_commands.h"
#include "views/chart.h"
#include "views/view_filter.h"
#include "views/view_order.h"

namespace heathmoor {
namespace {

constexpr uint32_t kPrefetchDistance = 8;

// Calls visit for every candidate of the query: the folder's children, or
// with `recursive` every file below it. Folders wait on an explicit stack,
// which keeps the depth of the tree off the thread's stack; files are
// visited as their folder's list is read. The order of the visits does not
// matter to the answer.
template <typename Visit>
void for_each_candidate(const ScanData& scan, ItemId folder, bool recursive, Visit visit) {
  const size_t count = scan.items.size();
  std::vector<uint32_t> folders = {static_cast<uint32_t>(folder)};
  while (!folders.empty()) {
    const uint32_t at = folders.back();
    folders.pop_back();
    for (uint32_t child = scan.items[at].first_child; child != kNoItem;) {
      // Siblings mostly follow each other in the item list, whose storage
      // is split into small blocks: fetching a few items ahead hides the
      // wait for the next block.
      if (child + kPrefetchDistance < count) __builtin_prefetch(&scan.items[child + kPrefetchDistance]);
      const ScanItem& item = scan.items[child];
      if (recursive && item.directory) {
        folders.push_back(child);
      } else {
        visit(child, item);
      }
      child = item.next_sibling;
    }
    if (!recursive) return;
  }
}

// Positions offset to offset + n - 1 of the matches in view order, found
// with at most two partial selections and one sort of at most
// kMaxPageItems entries.
std::vector<ItemId> select_page(const ViewOrder& order, std::vector<RankedItem>& matches, uint64_t offset,
                                uint64_t limit) {
  const auto before = [&order](const RankedItem& a, const RankedItem& b) { return compare_items(order, a, b) < 0; };
  const uint64_t total = matches.size();
  const uint64_t start = std::min(offset, total);
  if (start > 0 && start < total) {
    std::nth_element(matches.begin(), matches.begin() + static_cast<ptrdiff_t>(start), matches.end(), before);
  }
  const uint64_t rest = total - start;
  const uint64_t n = std::min({limit, rest, kMaxPageItems});
  const auto first = matches.begin() + static_cast<ptrdiff_t>(start);
  const auto last = first + static_cast<ptrdiff_t>(n);
  if (n < rest) std::nth_element(first, last, matches.end(), before);
  std::sort(first, last, before);
  std::vector<ItemId> page;
  page.reserve(n);
  for (auto at = first; at != last; ++at) page.push_back(at->id);
  return page;
}

Json to_json(const std::vector<ItemView>& items) {
  Json json = Json::array();
  for (const ItemView& item : items) json.push_back(to_json(item));
  return json;
}

}  // namespace

Result<Json> get_view(AppState& app, const ViewQuery& query) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, query.scan_id);
  if (!scan) return scan.error();

  std::vector<ItemView> breadcrumbs;
  std::vector<ItemView> page;
  uint64_t total = 0;
  ItemView folder;
  ChartNode chart;
  {
    auto data = (*scan)->data.lock();
    if (query.folder >= data->items.size()) return Error{"Folder no longer available"};

    breadcrumbs = snapshot_ancestry(*data, query.folder);

    PreparedFilter filter(query, std::chrono::system_clock::now());
    const ViewOrder order = view_order(query);
    std::vector<RankedItem> matches;
    // Every file below a folder counts in its `files`, so this is the most a
    // recursive view can match; reserving it spares regrowing a large list.
    if (query.recursive) matches.reserve(std::min<uint64_t>(data->items[query.folder].files, data->items.size()));
    for_each_candidate(*data, query.folder, query.recursive, [&](uint32_t id, const ScanItem& item) {
      if (view_filter(filter, item)) matches.push_back(rank_item(item, id, order));
    });
    total = matches.size();
    for (ItemId id : select_page(order, matches, query.offset, query.limit)) {
      page.push_back(snapshot_item(*data, id));
    }

    folder = breadcrumbs.back();
    uint64_t budget = kChartBudget;
    chart = build_chart(*data, query.folder, kChartDepth, budget, query.allocated);
  }

  Json result = Json::object();
  result["scanId"] = query.scan_id;
  result["folder"] = to_json(folder);
  result["breadcrumbs"] = to_json(breadcrumbs);
  result["items"] = to_json(page);
  result["total"] = total;
  result["chart"] = to_json(chart);
  return result;
}

Result<Json> get_item(AppState& app, ScanId scan_id, ItemId item_id) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id);
  if (!scan) return scan.error();
  ItemView item;
  {
    auto data = (*scan)->data.lock();
    if (item_id >= data->items.size()) return Error{"Item no longer available"};
    item = snapshot_item(*data, item_id);
  }
  return to_json(item);
}

}  // namespace heathmoor
