#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/platform.h"
#include "recycle/duplicate_safety.h"
#include "recycle/system_texts.h"
#include "scan/scan_records.h"

namespace heathmoor {

// One requested item that was not moved, and why.
struct RecycleFailure {
  ItemId id = 0;
  std::string message;
};

// What one recycle request did, in request order.
struct RecycleResult {
  std::vector<ItemId> recycled;
  std::vector<RecycleFailure> failed;
  uint64_t bytes_moved = 0;        // the logical sizes of the recycled files
  int64_t free_space_change = 0;   // free bytes after minus before; 0 when unmeasured
};

// Keys "recycled", "failed" (each failure as [id,"message"]), "bytesMoved",
// "freeSpaceChange", in that order.
Json to_json(const RecycleResult& result);

// after - before, clamped to the signed 64-bit range; 0 unless both exist.
int64_t free_space_change(std::optional<uint64_t> before, std::optional<uint64_t> after);

// Moves each requested file to the trash on its own, in request order, and
// takes each moved file out of the tree (remove_recycled_file). A repeated
// id is taken once. Each id is checked with check_recyclable just before
// its move, and again at the move's last moment, through the folder it is
// renamed from: the file must still be the scanned one (kChangedSinceScan)
// and its group must still have its kept copy (recheck_kept_copy). A
// refusal or a failed move becomes that id's failure, and the phase goes on
// with the next. A move that the platform answers as done is recycled: its
// answer proves that the checked file left its place, while the path may
// lead to another file by then (its folder swapped for a link). A move that
// fails while check_recyclable now refuses the file (a link swapped in on
// the way, the file replaced) fails with that refusal, else with the move's
// text. The free space of the scanned volume is measured before and after,
// and the scan's drive record is read afresh at the end (none when that
// fails).
//
// Requires: the scan's mutex is held, for the whole phase; kept holds the
// kept copies of check_duplicate_safety.
RecycleResult recycle_one_by_one(Platform& os, ScanData& scan, const std::vector<ItemId>& ids, KeptCopies& kept);

}  // namespace heathmoor
