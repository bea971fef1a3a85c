#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/platform.h"
#include "recycle/system_texts.h"
#include "scan/scan_records.h"

namespace heathmoor {

inline constexpr std::string_view kUnknownFile = "Unknown file";
inline constexpr std::string_view kNotOrdinaryFile = "Only ordinary, fully scanned files can be recycled";
inline constexpr std::string_view kOutsideScan = "File is outside this scan";
inline constexpr std::string_view kFileGone = "File no longer exists";
inline constexpr std::string_view kChangedSinceScan = "File changed since the scan. Scan again before recycling.";

// Decides whether item `id` of the scan may be moved to the trash, and
// answers the native path to move. The one gate between a request and a
// change on disk: only an ordinary file that the scan measured completely,
// strictly below the scanned folder, outside the system's folders and
// outside every trash, reached through no link, and still provably the very
// file that was scanned (same kind, length, last-write time and identity).
//
// The first failing test decides, in this order: kUnknownFile,
// kNotOrdinaryFile (a folder, or a note other than a hard-link note, which
// includes an item this program moved to the trash), kOutsideScan (by path
// components, not by text), kSystemFile, kAlreadyInTrash (a file that was in
// a trash when it was scanned: moving it again would orphan its .trashinfo
// and lose where it came from), a check_location text (a file deleted since
// the scan fails here), kFileGone, the system's text of a failed identity
// read, kChangedSinceScan. The tests of where the file lies come before
// those of what it is now, so a file in the trash is refused as such even
// when it has changed or gone since.
//
// Requires: the scan's mutex is held. Only reads; takes no lock.
Result<std::string> check_recyclable(Platform& os, const ScanData& scan, ItemId id);

// True when the facts read at the item's path (links not followed) still
// show the file that was scanned: not a folder or link, the same length,
// last-write time and identity. False for an item without identity.
bool still_as_scanned(const ScanItem& item, const LinkMetadata& metadata, const FileIdentity& identity);

}  // namespace heathmoor
