#pragma once

#include <memory>

#include "base/result.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

inline constexpr std::string_view kNotEligible = "File is not eligible for comparison";
inline constexpr std::string_view kFileChanged = "File changed or is unavailable";
inline constexpr std::string_view kIdentityChanged = "File identity changed";

// Opens a scanned file for reading, only after proving that its path still
// leads to the very file the scan recorded: no link, mount point or cloud
// placeholder on the way, the same kind, size, last-write time and identity.
//
// Fails, first failing check deciding, with kNotEligible (a folder, an item
// without identity or with a note: nothing is touched), a check_location
// text, the system's text of a failed open or metadata read, kFileChanged,
// kIdentityChanged, or a check_location text again: the location is checked
// once more after the open, so a link swapped in meanwhile is caught. On
// failure nothing stays open; on success the caller owns the one open file.
//
// The path is first tried in one pass (Platform::open_file_without_links),
// which proves in one resolution what the level-by-level checks prove; only
// when that fails or the file differs is the path examined level by level,
// so every answer and text is the same either way, only cheaper on success.
// Stateless and lock-free; any thread.
Result<std::unique_ptr<OpenFile>> open_unchanged(Platform& os, const ItemView& item);
// As above; short_of_descriptors tells whether it failed because the process
// holds as many files open as it may, which says nothing about the file.
Result<std::unique_ptr<OpenFile>> open_unchanged(Platform& os, const ItemView& item, bool& short_of_descriptors);

// True when a file that open_unchanged opened is still as it was opened
// (OpenFile::unchanged_since_open), so that what its reads gave is the
// scanned file's contents; false as well when that cannot be told. Asked
// once the reads are done: on Linux nothing keeps another program from
// writing the file meanwhile.
bool unchanged_while_read(OpenFile& file);

}  // namespace heathmoor
