#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/guarded.h"

namespace heathmoor {

struct ScanState;        // scan/scan_records.h
struct ComparisonState;  // duplicates/comparison_records.h

// The one state that lives across commands, shared by every command task.
//
// Lock order, for every code path of the program:
//   1. the scan slot before any ScanState and before the comparison slot;
//   2. the comparison slot before any ComparisonState;
//   3. never a ScanState and a ComparisonState at once, and never a slot
//      while a ScanState is held.
// Readers hold a slot only while they copy its handle out, then lock the
// record itself. start_scan holds the scan slot for the whole replacement.
struct AppState {
  // The current scan; empty until the first scan starts, never emptied again.
  Guarded<std::shared_ptr<ScanState>> scan;
  // The current duplicate comparison, of the current scan or an older one.
  Guarded<std::shared_ptr<ComparisonState>> comparison;
  // The id of the latest scan start that reached its id step; ids start at 1.
  std::atomic<uint64_t> next_scan_id{0};
};

}  // namespace heathmoor
