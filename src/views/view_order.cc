#include "views/view_order.h"

#include "views/lower_case.h"

namespace heathmoor {

ViewOrder view_order(const ViewQuery& query) {
  ViewOrder order;
  if (query.sort == "name") {
    order.key = SortKey::name;
  } else if (query.sort == "files") {
    order.key = SortKey::files;
  }
  order.descending = query.descending;
  order.allocated = query.allocated;
  return order;
}

int compare_items(const ScanData& scan, const ViewOrder& order, ItemId a, ItemId b) {
  const ScanItem& x = scan.items[a];
  const ScanItem& y = scan.items[b];
  int primary = 0;
  switch (order.key) {
    case SortKey::name: primary = compare_lower_case_names(x.name, y.name); break;
    case SortKey::files: primary = x.files < y.files ? -1 : (x.files > y.files ? 1 : 0); break;
    case SortKey::size: {
      const uint64_t sx = size_metric(x, order.allocated), sy = size_metric(y, order.allocated);
      primary = sx < sy ? -1 : (sx > sy ? 1 : 0);
      break;
    }
  }
  if (primary != 0) return order.descending ? -primary : primary;
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace heathmoor
