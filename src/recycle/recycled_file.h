#pragma once

#include <string_view>

#include "recycle/system_texts.h"
#include "scan/scan_records.h"

namespace heathmoor {

// Takes file `id`, just moved to the trash, out of the scan's picture:
// every folder above it loses its sizes (stopping at 0) and one file, its
// folder no longer lists it, `visited` drops by one, and the item keeps its
// id with sizes 0 and the note kNoteMovedToTrash, so that it is never
// offered again. When it carried the allocated space of a hard-linked file,
// the first other path of that file (by id) with a hard-link note takes the
// space over, loses its note and adds the space to its folders.
//
// Either the whole update happens or, when interning the note fails,
// nothing. Requires: the scan's mutex is held; id is a file of the scan
// other than the root, listed by its folder.
void remove_recycled_file(ScanData& scan, ItemId id);

}  // namespace heathmoor
