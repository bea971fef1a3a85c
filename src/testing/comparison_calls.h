#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "testing/command_call.h"

// The duplicate finder as the page drives it.
namespace heathmoor::testing {

std::string scan_id_payload(uint64_t scan_id);

// Scans folder with start_scan and waits until the scan is complete; answers
// its id, or 0 after failing the test.
uint64_t scan_folder(Backend& backend, const std::string& folder);

// Polls comparison_status until the phase is no longer "comparing" and the
// worker has freed the scan, and answers the last status; fails the test after a generous deadline.
Json wait_for_comparison(Backend& backend, uint64_t scan_id);

// start_comparison, then wait_for_comparison.
Json compare(Backend& backend, uint64_t scan_id);

// The display paths of a group's items, in order.
std::vector<std::string> item_paths(const Json& group);

}  // namespace heathmoor::testing
