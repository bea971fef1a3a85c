#pragma once

#include <memory>
#include <string>

#include "base/app_state.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

// Stack of every scan thread: the walk keeps its own stack of folders, so
// the depth of a tree never reaches the thread's stack.
inline constexpr std::size_t kScanThreadStackBytes = 2 * 1024 * 1024;

// The current scan if it has the given id. Fails with "Scan state
// unavailable" when the scan slot's lock is broken, "No scan yet" before the
// first scan, "This scan has been replaced" for every other id. Holds the
// slot only to copy the handle.
Result<std::shared_ptr<ScanState>> find_current_scan(AppState& app, ScanId id);

// Checks and canonicalises path, draws the next scan id, makes a new scan of
// it the current one (cancelling the previous scan and dropping the current
// comparison) and starts its walk on a thread of its own. Answers the id.
// Refusals before the id is drawn use up no id; later ones do.
Result<ScanId> start_scan(AppState& app, Platform& os, const std::string& path);

// The scan's progress as the page polls it (a ScanStatus object).
Result<Json> scan_status(AppState& app, ScanId id);

// Asks the walk to stop; answers at once, the phase changes when the walk
// next looks at the flag.
Result<void> cancel_scan(AppState& app, ScanId id);

}  // namespace heathmoor
