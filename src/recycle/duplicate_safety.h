#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "duplicates/comparison_records.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

inline constexpr std::string_view kKeepOneCopy = "Keep at least one unchanged copy from every duplicate group";
inline constexpr std::string_view kDuplicateChanged = "Duplicate contents changed; compare again before recycling";

// The surviving copy of one duplicate group that the request touches, held
// open while the request runs.
struct KeptCopy {
  ItemView record;  // as the comparison saw it
  std::unique_ptr<OpenFile> file;
  std::vector<ItemId> requested;  // the group's requested copies
  bool lost = false;              // it failed a check during the request
};
using KeptCopies = std::vector<KeptCopy>;

// Proves, before anything is moved, that the request leaves every duplicate
// group that it touches with an unchanged copy, and that each requested
// copy is at this moment byte for byte identical to that copy.
//
// groups is the comparison's list as copied when the request came in. For
// each group with requested copies, the surviving copy is its first member
// that is not requested and passes check_recyclable; it is opened with
// open_unchanged and stays open in `kept`, with the group's requested
// copies. Each requested copy must pass
// check_recyclable, have the surviving copy's size and open unchanged, and
// is then compared with the surviving copy in 1 MiB blocks. Ids in no group
// are not examined here.
//
// Fails, for the whole request, with kKeepOneCopy, kDuplicateChanged, a
// check_recyclable or open_unchanged text, or the I/O error text of a failed
// read. Requires: the scan's mutex is held.
Result<void> check_duplicate_safety(Platform& os, const ScanData& scan,
                                    const std::vector<DuplicateGroup>& groups,
                                    const std::vector<ItemId>& ids, KeptCopies& kept);

// Checks, right before requested copy `id` moves, that its group still has
// its kept copy: an open file does not stop another program from deleting
// or replacing it. Through the held file it must still have a name and its
// recorded length and time; its path must still pass check_recyclable,
// which proves that the path leads, with no link on the way, to the file
// that was scanned, outside every trash. Once this fails for a group, it
// fails for each later copy of that group: the copies were proven equal to
// that kept copy alone. An id in no group passes.
//
// Fails with kKeepOneCopy. Requires: the scan's mutex is held.
Result<void> recheck_kept_copy(Platform& os, const ScanData& scan, KeptCopies& kept, ItemId id);

}  // namespace heathmoor
