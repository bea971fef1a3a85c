#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/app_state.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

inline constexpr std::size_t kComparisonThreadStackBytes = 2 * 1024 * 1024;

// Each command first resolves scan_id with find_current_scan and fails with
// its texts. None holds a ScanState and a ComparisonState at once.

// Starts a comparison of the current scan on a detached thread of its own
// and answers at once. Refuses with "Finish scanning and reviewing before
// comparing" unless the scan is complete and not busy; otherwise marks it
// busy (test and set in one hold of its lock, so two requests cannot both
// pass) and replaces the comparison slot's record with a new one, under the
// scan slot and only while the scan is still current: a scan replaced in
// the meantime is left idle and the command fails with find_current_scan's
// texts, the comparison slot untouched. When the
// thread cannot be started, the new record ends as "cancelled", busy is
// cleared and the command fails with "Cannot start the comparison: " and
// the system's text.
Result<void> start_comparison(AppState& app, Platform& os, ScanId scan_id);

// A copy of the slot's comparison (a ComparisonStatus object, as JSON text)
// whose groups are those from id first_group on, at most group_limit of
// them, none when first_group lies past the last: groups only ever grow and
// an id is a position, so a poller that asks for the first group it lacks
// gets only the new ones, and the copy made under the comparison's lock
// stays as small as that. An answer with group_limit groups may leave more
// after them. Fails with "No comparison yet" when the slot is empty and
// "Comparison replaced" when it holds another scan's comparison.
Result<std::string> comparison_status(AppState& app, ScanId scan_id, uint64_t first_group,
                                      uint64_t group_limit = UINT64_MAX);

// Asks the slot's comparison to stop when it belongs to this scan; answers
// at once, also when there is nothing to cancel. The worker ends at its
// next look at the flag.
Result<void> cancel_comparison(AppState& app, ScanId scan_id);

}  // namespace heathmoor
