#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "scan/scan_records.h"
#include "testing/command_call.h"

// Recycling as the page drives it.
namespace heathmoor::testing {

// The scan in the scan slot.
std::shared_ptr<ScanState> current_scan(Backend& backend);

// The id of the current scan's item at path; fails the test without one.
ItemId item_id(Backend& backend, const std::string& path);

// Calls recycle_items with these ids.
Result<std::string> recycle(Backend& backend, uint64_t scan_id, const std::vector<ItemId>& ids);

}  // namespace heathmoor::testing
