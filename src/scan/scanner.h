#pragma once

#include <memory>

#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

// The walk of one scan: lists the root folder of a scan that holds only its
// root item, depth first, and appends one item for every entry below it.
//
// Protocol with the readers of the scan: the entries of a listing (up to
// 1,024 at a time) are added together with the sums of all their folders
// in one hold of the scan's mutex, so a reader always sees a tree whose
// folders include every item below them. Links, mount points and cloud
// placeholders become single noted items and are never entered; an entry
// that cannot be measured keeps a note and counts in `skipped`. The cancel
// flag is read before each folder and each entry. At the end the phase
// becomes "cancelled" when the flag is set, else "complete", and
// `elapsed_ms` is written.
//
// Runs on the scan's own thread and is the only code that adds items. Takes
// only the scan's mutex, never for a file-system call. Throws BrokenLock when
// it meets that mutex broken; the scan is then left as it was. Throws
// std::bad_alloc when memory runs out, and ShortOfDescriptors when a folder
// cannot be opened for want of descriptors even after every other folder
// was closed; the phase then stays "scanning", the items added so far and
// their sums consistent and the mutex intact, for the caller to end it.
//
// Folders are listed ahead of the walk by read_ahead_threads() threads
// (FolderReadAhead), fewer when the system gives fewer or the process may
// open few more files, none when it gives none; the result is the same as
// that of a walk on its one thread wherever the tree does not change while
// it is scanned. A folder that a thread cannot open for want of
// descriptors is opened again by the walk once no thread holds one open.
void run_scan(ScanState& scan, Platform& os);
// The same with a given number of threads reading ahead; 0 lists every
// folder on the walk's own thread.
void run_scan(ScanState& scan, Platform& os, unsigned read_ahead_threads);

}  // namespace heathmoor
