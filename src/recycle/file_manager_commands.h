#pragma once

#include <cstddef>
#include <string_view>

#include "base/app_state.h"
#include "base/result.h"
#include "platform/platform.h"
#include "recycle/system_texts.h"
#include "scan/scan_records.h"

namespace heathmoor {

inline constexpr std::size_t kRevealThreadStackBytes = 2 * 1024 * 1024;
inline constexpr std::string_view kUnknownItem = "Unknown item";
inline constexpr std::string_view kItemGone = "This item no longer exists";

// The command reveal_item: shows any item of the current scan (a folder or
// the root too) selected in the desktop's file manager. After
// find_current_scan it fails with kUnknownItem for an id out of range and
// kItemGone when the item's path, links followed, cannot be examined. The
// scan's mutex is held only for these tests and the copy of the path; the
// file manager is then asked on a thread of its own, which the command
// waits for: kFileManagerFailed when that thread fails, "Could not show NAME
// in the file manager: " and the platform's text when the request fails
// (Explorer on Windows; NAME is the item's display form, like every name the
// page shows), the system's text when the thread cannot start.
Result<void> reveal_item(AppState& app, Platform& os, ScanId scan_id, ItemId item_id);

// The command open_recycle_bin: starts the desktop's view of the trash and
// answers without waiting for it; "Could not open the Trash: " (the Recycle
// Bin on Windows) and the system's text when it cannot start.
Result<void> open_recycle_bin(Platform& os);

}  // namespace heathmoor
