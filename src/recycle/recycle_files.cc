#include "recycle/recycle_files.h"

#include <limits>
#include <unordered_set>

#include "recycle/recycle_eligibility.h"
#include "recycle/recycled_file.h"
#include "scan/location.h"

namespace heathmoor {
namespace {

std::optional<uint64_t> free_bytes(Platform& os, const ScanData& scan) {
  std::optional<DriveInfo> drive = query_volume_space(os, scan.root_path);
  if (!drive) return std::nullopt;
  return drive->free;
}

// Moves the checked file at path. That the checked file arrived in the
// trash is the platform's to prove, through the folders it holds: the path
// itself may lead elsewhere by now, a folder on it swapped for a link to
// another file of the same name.
Result<void> move_to_trash(Platform& os, const ScanData& scan, KeptCopies& kept, ItemId id, const std::string& path) {
  const ScanItem& item = scan.items[id];
  // Another program may delete the kept copy or swap a folder at any time;
  // this check runs as late before the rename as the platform allows.
  auto last_check = [&](const LinkMetadata& metadata, const FileIdentity& identity) -> Result<void> {
    if (Result<void> kept_copy = recheck_kept_copy(os, scan, kept, id); !kept_copy) return kept_copy;
    if (!still_as_scanned(item, metadata, identity)) return Error{std::string(kChangedSinceScan)};
    return {};
  };
  Result<void> moved = os.move_to_trash(path, last_check);
  if (!moved) {
    // A move refused for a change since the first check (a folder swapped
    // for a link, the file replaced) says so in the words of that check.
    if (Result<std::string> again = check_recyclable(os, scan, id); !again) return again.error();
  }
  return moved;
}

}  // namespace

Json to_json(const RecycleResult& result) {
  Json failed = Json::array();
  for (const RecycleFailure& failure : result.failed) failed.push_back(Json::array({failure.id, failure.message}));
  Json json = Json::object();
  json["recycled"] = result.recycled;
  json["failed"] = std::move(failed);
  json["bytesMoved"] = result.bytes_moved;
  json["freeSpaceChange"] = result.free_space_change;
  return json;
}

int64_t free_space_change(std::optional<uint64_t> before, std::optional<uint64_t> after) {
  if (!before || !after) return 0;
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (*after >= *before) {
    const uint64_t gained = *after - *before;
    return gained > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(gained);
  }
  const uint64_t lost = *before - *after;
  return lost > kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(lost);
}

RecycleResult recycle_one_by_one(Platform& os, ScanData& scan, const std::vector<ItemId>& ids, KeptCopies& kept) {
  RecycleResult result;
  // Interned before any file moves: a file moved to the trash must leave
  // the tree whatever memory is left, and remove_recycled_file fails only
  // where interning its note does.
  Note::of(kNoteMovedToTrash);
  const std::optional<uint64_t> before = free_bytes(os, scan);
  std::unordered_set<ItemId> processed;
  for (ItemId id : ids) {
    if (!processed.insert(id).second) continue;
    Result<std::string> path = check_recyclable(os, scan, id);
    if (!path) {
      result.failed.push_back({id, path.error().text});
      continue;
    }
    if (Result<void> moved = move_to_trash(os, scan, kept, id, *path); !moved) {
      result.failed.push_back({id, moved.error().text});
      continue;
    }
    const uint64_t logical = scan.items[id].logical;
    remove_recycled_file(scan, id);
    result.bytes_moved = saturating_add(result.bytes_moved, logical);
    result.recycled.push_back(id);
  }
  result.free_space_change = free_space_change(before, free_bytes(os, scan));
  scan.drive = query_volume_space(os, scan.root_path);
  return result;
}

}  // namespace heathmoor
