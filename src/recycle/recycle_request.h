#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/app_state.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "duplicates/comparison_records.h"
#include "platform/platform.h"
#include "recycle/recycle_files.h"
#include "scan/scan_records.h"

namespace heathmoor {

inline constexpr std::size_t kMaxRecycleItems = 100;
inline constexpr std::string_view kReviewCount = "Review between 1 and 100 files at a time";
inline constexpr std::string_view kScanBusy = "Wait for the current operation to finish";

// Receives the answer of a recycle request, exactly once, on some thread.
using RecycleAnswer = std::function<void(Result<Json>)>;

// The command recycle_items: moves 1 to 100 reviewed files of the current
// scan to the trash, in the order given (repeats allowed), and answers the
// RecycleResult's JSON.
//
// Checked in this order: the count (kReviewCount), find_current_scan, then,
// after copying the groups of the comparison in the slot when it belongs to
// this scan, the scan's phase and busy flag (kScanBusy while scanning or
// busy). It then marks the scan busy and hands the work (recycle_blocking)
// to the runtime's blocking pool, so that no command worker waits for it;
// answer is called from there. busy is cleared however the work ends; a
// failure of the work itself is answered as "Command recycle_items failed: "
// and its description.
//
// Lock order: the comparison slot, then the comparison (released), then the
// scan; never both a scan and a comparison.
void recycle_items(AppState& app, Platform& os, Runtime& runtime, ScanId scan_id,
                   std::vector<ItemId> item_ids, RecycleAnswer answer);

// The recycle work. Holds the scan's mutex from start to end: the duplicate
// pre-check (check_duplicate_safety), whose refusal ends the request with
// nothing moved, then the per-item phase (recycle_one_by_one), which checks
// the kept copies again before each move. Clears the
// scan's busy flag before it releases the mutex, also when it fails: the
// tree changes only in steps that cannot fail, so a failure leaves it whole
// and the mutex intact, and is answered as a text. Throws BrokenLock only
// when the scan's mutex was already broken.
Result<RecycleResult> recycle_blocking(Platform& os, ScanState& scan, const std::vector<DuplicateGroup>& groups,
                                       const std::vector<ItemId>& item_ids);

}  // namespace heathmoor
