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

RankedItem rank_item(const ScanItem& item, ItemId id, const ViewOrder& order) {
  RankedItem ranked;
  ranked.id = static_cast<uint32_t>(id);
  switch (order.key) {
    case SortKey::name: ranked.name = item.name; break;
    case SortKey::files: ranked.number = item.files; break;
    case SortKey::size: ranked.number = size_metric(item, order.allocated); break;
  }
  return ranked;
}

int compare_items(const ViewOrder& order, const RankedItem& a, const RankedItem& b) {
  int primary = 0;
  if (order.key == SortKey::name) {
    primary = compare_lower_case_names(a.name, b.name);
  } else if (a.number != b.number) {
    primary = a.number < b.number ? -1 : 1;
  }
  if (primary != 0) return order.descending ? -primary : primary;
  return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
}

}  // namespace heathmoor
