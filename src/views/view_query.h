#pragma once

#include <cstdint>
#include <string>

#include "base/app_state.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

// One question about a folder of the current scan (the "query" of get_view).
// Its JSON form is an object of these fields by their camelCase keys, or an
// array of the first 11 or all 12 in this order.
struct ViewQuery {
  ScanId scan_id = 0;
  ItemId folder = 0;
  std::string search;     // text the name must contain, compared lower-cased; "" for any
  std::string extension;  // with or without leading dots, any case; "" for any
  uint64_t min_size = 0;  // smallest size metric
  std::string sort;       // "name", "files", anything else the size metric
  bool descending = false;
  uint64_t offset = 0;
  uint64_t limit = 0;      // at most kMaxPageItems are returned
  bool recursive = false;  // every file below the folder instead of its children
  bool allocated = false;  // the size metric is the allocated size
  uint64_t older_days = 0;  // 0: no age test
};

inline constexpr uint64_t kMaxPageItems = 200;

// One page of the folder's matches in view order, with the number of all
// matches, the folders from the scan's root down to the folder and the
// folder's chart (a ViewResult). Fails with the texts of find_current_scan
// or "Folder no longer available". Holds the scan's mutex while it reads the
// tree, never while it writes JSON; its cost is linear in the folder's
// candidates (the page is found by partial selection, never by sorting all
// matches), which a large recursive view shares among threads for the
// length of that hold (find_matches), with as many threads as the
// processors that `os` says this process may run on allow.
Result<Json> get_view(AppState& app, const ViewQuery& query, Platform& os);

// The ItemView of one item. Fails with the texts of find_current_scan or
// "Item no longer available".
Result<Json> get_item(AppState& app, ScanId scan_id, ItemId item_id);

}  // namespace heathmoor
