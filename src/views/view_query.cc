/*
 * Answers the get_view and get_item commands from the current scan. Each one finds the scan by id,
 * then copies what it needs out of the tree into ItemView snapshots (and, for get_view, a chart)
 * while it holds a read on the scan's data. It builds JSON only after that hold ends. get_view
 * checks the folder id, takes the breadcrumbs, filters and pages the matches through
 * PreparedFilter and find_matches, and builds the folder's chart; get_item snapshots a single
 * item.
 */
#include "views/view_query.h"

#include <chrono>
#include <vector>

#include "scan/scan_commands.h"
#include "views/chart.h"
#include "views/view_filter.h"
#include "views/view_matches.h"

namespace heathmoor {
namespace {

Json to_json(const std::vector<ItemView>& items) {
  Json json = Json::array();
  for (const ItemView& item : items) json.push_back(to_json(item));
  return json;
}

}  // namespace

Result<Json> get_view(AppState& app, const ViewQuery& query, Platform& os) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, query.scan_id);
  if (!scan) return scan.error();

  std::vector<ItemView> breadcrumbs;
  std::vector<ItemView> page;
  uint64_t total = 0;
  ItemView folder;
  ChartNode chart;
  {
    auto data = (*scan)->data.read();
    // Ids index items, so an id equal to items.size() or larger refers to nothing in this scan and
    // is refused.
    if (query.folder >= data->items.size()) return Error{"Folder no longer available"};

    breadcrumbs = snapshot_ancestry(*data, query.folder);

    const PreparedFilter filter(query, std::chrono::system_clock::now());
    const MatchPage matches = find_matches(*data, query, filter, default_split(os.processor_count()));
    total = matches.total;
    for (ItemId id : matches.ids) page.push_back(snapshot_item(*data, id));

    // The ancestry runs from the root down to the folder itself, so its last entry is the folder's
    // own snapshot.
    folder = breadcrumbs.back();
    // Each view starts its chart from a fresh budget, so one view's chart never limits another's.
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
    auto data = (*scan)->data.read();
    if (item_id >= data->items.size()) return Error{"Item no longer available"};
    item = snapshot_item(*data, item_id);
  }
  return to_json(item);
}

}  // namespace heathmoor
