#pragma once

#include <cstdint>

#include "scan/scan_records.h"
#include "views/view_query.h"

namespace heathmoor {

enum class SortKey { name, files, size };

// The view order of a query: its primary key, reversed when descending, and
// ties always broken by the smaller item id first, so the order is total.
struct ViewOrder {
  SortKey key = SortKey::size;
  bool descending = false;
  bool allocated = false;
};

// "name" and "files" name their keys exactly (case counts); any other text
// means the size metric.
ViewOrder view_order(const ViewQuery& query);

// An item's logical bytes, or its allocated bytes.
inline uint64_t size_metric(const ScanItem& item, bool allocated) {
  return allocated ? item.allocated : item.logical;
}

// Negative when a comes before b, positive when after, zero only for a == b.
// Requires: the scan's mutex is held; a and b are items of scan.
int compare_items(const ScanData& scan, const ViewOrder& order, ItemId a, ItemId b);

}  // namespace heathmoor
