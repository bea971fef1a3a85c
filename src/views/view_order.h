#pragma once

#include <cstdint>
#include <string_view>

#include "scan/scan_records.h"
#include "views/lower_case.h"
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

// An item as the view order sees it: its id and its primary key, kept side
// by side so that ordering a list of matches reads each item's record once.
// 16 bytes: a far page of a million files orders a list of all of them, and
// half the bytes is half the memory to fault in and to move.
struct RankedItem {
  union {
    uint64_t number = 0;     // the files count or the size metric
    const char* name_start;  // for the name key: where the name's sort form starts
  };
  uint32_t name_size = 0;
  uint32_t id = 0;

  std::string_view name() const { return {name_start, name_size}; }
};
static_assert(sizeof(RankedItem) == 16);

// Requires: the scan's mutex is held, item is scan's item id and `forms`
// lives while the result is in use (its name points into the scan's name
// store or into `forms`).
inline RankedItem rank_item(const ScanData& scan, const ScanItem& item, ItemId id, const ViewOrder& order,
                            NameSortForms& forms) {
  RankedItem ranked;
  ranked.id = static_cast<uint32_t>(id);
  switch (order.key) {
    case SortKey::name: {
      const std::string_view name = forms.form_of(scan.name(item));
      ranked.name_start = name.data();
      ranked.name_size = static_cast<uint32_t>(name.size());
      break;
    }
    case SortKey::files: ranked.number = item.files; break;
    case SortKey::size: ranked.number = size_metric(item, order.allocated); break;
  }
  return ranked;
}

// Negative when a comes before b, positive when after, zero only for the
// same item. Inline: choosing a page compares matches millions of times.
inline int compare_items(const ViewOrder& order, const RankedItem& a, const RankedItem& b) {
  int primary = 0;
  if (order.key == SortKey::name) {
    primary = compare_sort_forms(a.name(), b.name());
  } else if (a.number != b.number) {
    primary = a.number < b.number ? -1 : 1;
  }
  if (primary != 0) return order.descending ? -primary : primary;
  return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
}

}  // namespace heathmoor
