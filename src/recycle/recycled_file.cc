/*
 * Takes a trashed file out of the scan's in-memory tree. Its sizes and one file are subtracted
 * from every ancestor, it is unlinked from its folder and given the moved note, and its allocated
 * space passes to another hard-link path of the same file when there is one.
 */
#include "recycle/recycled_file.h"

#include "recycle/recycle_eligibility.h"

namespace heathmoor {
namespace {

// Stops at 0: 3 minus 10 gives 0, not a wrapped value.
uint64_t saturating_sub(uint64_t a, uint64_t b) { return b > a ? 0 : a - b; }

// Only the first matching item by id changes, and its ancestors gain the space through
// saturating_add.
void hand_space_to_next_link(ScanData& scan, uint32_t id, uint64_t allocated) {
  const FileIdentity& identity = *scan.items[id].identity;
  for (uint32_t other = 0; other < scan.items.size(); ++other) {
    ScanItem& candidate = scan.items[other];
    if (other == id || candidate.identity != identity || !candidate.note.has_value() ||
        !candidate.note.text().starts_with(kHardLinkNotePrefix)) {
      continue;
    }
    candidate.allocated = allocated;
    candidate.note = Note();
    for (uint32_t above = candidate.parent; above != kNoItem; above = scan.items[above].parent) {
      scan.items[above].allocated = saturating_add(scan.items[above].allocated, allocated);
    }
    return;
  }
}

}  // namespace

void remove_recycled_file(ScanData& scan, ItemId id) {
  // Built before any change, so a failure to intern the note leaves the tree as it was.
  const Note moved = Note::of(kNoteMovedToTrash);  // the only step that can fail
  const auto file = static_cast<uint32_t>(id);
  ScanItem& item = scan.items[file];
  const uint64_t logical = item.logical;
  const uint64_t allocated = item.allocated;

  scan.visited = saturating_sub(scan.visited, 1);
  for (uint32_t above = item.parent; above != kNoItem; above = scan.items[above].parent) {
    ScanItem& folder = scan.items[above];
    folder.logical = saturating_sub(folder.logical, logical);
    folder.allocated = saturating_sub(folder.allocated, allocated);
    folder.files = static_cast<uint32_t>(saturating_sub(folder.files, 1));
  }
  scan.unlink_item(file);
  item.note = moved;
  item.logical = 0;
  item.allocated = 0;
  // An item with no allocated space, such as a path counted as a hard link, hands nothing over.
  if (allocated > 0 && item.identity) hand_space_to_next_link(scan, file, allocated);
}

}  // namespace heathmoor
