/*
 * Guards the moving of duplicate copies to the trash. check_duplicate_safety runs before any move:
 * for each touched group it picks a surviving copy, holds it open in `kept`, and compares every
 * requested copy with it byte for byte. recheck_kept_copy runs before each single move and reuses
 * that same `kept` list to confirm the held survivor is still in place, so it depends on
 * check_duplicate_safety having filled `kept` first.
 */
#include "recycle/duplicate_safety.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "duplicates/open_unchanged.h"
#include "recycle/recycle_eligibility.h"
#include "scan/location.h"

namespace heathmoor {
namespace {

// A 2.5 MiB file is read as blocks of 1 MiB, 1 MiB and 0.5 MiB.
constexpr size_t kBlockBytes = 1024 * 1024;

// One pair is allocated per request and reused for every comparison, so memory stays at 2 MiB
// however many copies are compared.
struct Buffers {
  std::vector<char> requested = std::vector<char>(kBlockBytes);
  std::vector<char> kept = std::vector<char>(kBlockBytes);
};

// Compares the contents of the requested copy with a fresh open of the
// surviving copy, so that both are read from their first byte, and neither
// changed while it was read.
Result<void> compare_with_kept(Platform& os, const ItemView& requested, const ItemView& survivor,
                               Buffers& buffers) {
  // A size mismatch fails before either file is opened.
  if (requested.logical != survivor.logical) return Error{std::string(kDuplicateChanged)};
  Result<std::unique_ptr<OpenFile>> copy = open_unchanged(os, requested);
  if (!copy) return copy.error();
  Result<std::unique_ptr<OpenFile>> kept = open_unchanged(os, survivor);
  if (!kept) return kept.error();
  // Both files are read in step, so the same offsets are compared in each pass.
  for (uint64_t remaining = requested.logical; remaining > 0;) {
    const size_t block = static_cast<size_t>(std::min<uint64_t>(remaining, kBlockBytes));
    if (OsResult<void> read = (*copy)->read_exact(buffers.requested.data(), block); !read) {
      return Error{read.error().message};
    }
    if (OsResult<void> read = (*kept)->read_exact(buffers.kept.data(), block); !read) {
      return Error{read.error().message};
    }
    if (std::memcmp(buffers.requested.data(), buffers.kept.data(), block) != 0) {
      return Error{std::string(kDuplicateChanged)};
    }
    remaining -= block;
  }
  // Equal bytes prove nothing about a file written while it was read.
  if (!unchanged_while_read(**copy) || !unchanged_while_read(**kept)) return Error{std::string(kDuplicateChanged)};
  return {};
}

}  // namespace

Result<void> check_duplicate_safety(Platform& os, const ScanData& scan,
                                    const std::vector<DuplicateGroup>& groups,
                                    const std::vector<ItemId>& ids, KeptCopies& kept) {
  // The set drops repeated ids, so an id asked for twice is examined once.
  const std::unordered_set<ItemId> requested(ids.begin(), ids.end());
  // Allocated only once some group has a requested copy, so a request touching no group reads
  // nothing.
  std::optional<Buffers> buffers;
  for (const DuplicateGroup& group : groups) {
    std::vector<ItemView> copies;
    for (const DuplicateCopy& member : group.items) {
      if (requested.contains(member.id)) copies.push_back(item_view(scan, group, member));
    }
    if (copies.empty()) continue;

    // The first eligible unrequested member in group order is taken; later members are never
    // opened.
    std::optional<ItemView> survivor;
    for (const DuplicateCopy& member : group.items) {
      if (!requested.contains(member.id) && check_recyclable(os, scan, member.id)) {
        survivor = item_view(scan, group, member);
        break;
      }
    }
    if (!survivor) return Error{std::string(kKeepOneCopy)};
    // Holding it open lets recheck_kept_copy inspect this same file through its handle later.
    Result<std::unique_ptr<OpenFile>> held = open_unchanged(os, *survivor);
    if (!held) return held.error();
    std::vector<ItemId> requested_ids;
    for (const ItemView& copy : copies) requested_ids.push_back(copy.id);
    kept.push_back(KeptCopy{*survivor, std::move(*held), std::move(requested_ids)});

    if (!buffers) buffers.emplace();
    for (const ItemView& copy : copies) {
      // The requested copy's own path must pass too, not only the survivor's.
      if (Result<std::string> eligible = check_recyclable(os, scan, copy.id); !eligible) {
        return eligible.error();
      }
      if (Result<void> same = compare_with_kept(os, copy, *survivor, *buffers); !same) return same;
    }
  }
  return {};
}

Result<void> recheck_kept_copy(Platform& os, const ScanData& scan, KeptCopies& kept, ItemId id) {
  for (KeptCopy& copy : kept) {
    if (std::find(copy.requested.begin(), copy.requested.end(), id) == copy.requested.end()) continue;
    // Once a kept copy is marked lost it stays lost, and no further checks run for its group.
    if (!copy.lost) {
      OsResult<bool> linked = copy.file->still_linked();
      OsResult<LinkMetadata> metadata = copy.file->metadata();
      // Any failed call counts as lost, just like a missing name or a changed length or write
      // time.
      copy.lost = !linked || !*linked || !metadata || metadata->length != copy.record.logical ||
                  filetime_to_nanos(metadata->last_write) != copy.record.modified ||
                  !check_recyclable(os, scan, copy.record.id);
    }
    if (copy.lost) return Error{std::string(kKeepOneCopy)};
  }
  return {};
}

}  // namespace heathmoor
