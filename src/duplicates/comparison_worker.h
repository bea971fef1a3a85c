#pragma once

#include "duplicates/comparison_records.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

// The body of a comparison thread: finds the files of a complete scan whose
// contents are identical and records them as DuplicateGroups.
//
// Three narrowing steps, so that only files which could be equal are read:
// the scan's files (no folders, no notes but the hard-link note, none empty,
// none in a trash; one path per identity, the lowest item id outside every
// trash) are grouped by recorded size, in ascending size; each size group's
// members are hashed with SHA-256; the members of each digest group
// (ascending digest) are compared byte for byte with the reference copy,
// the first by display-path byte order, which is read once for up to 16
// members at a time. Every file is opened through open_unchanged; one that
// cannot be opened or read counts in `skipped` and is left out, a copy that
// differs is left out uncounted.
// Nothing keeps other programs from writing a file on Linux while it is
// read, so once its reads are done each file must still be as it was
// opened (unchanged_while_read): a file that changed meanwhile counts as
// one that could not be read, and a reference copy that changed leaves the
// members compared with it so.
//
// The work is spread over `workers` threads (run_in_group_order): files of
// all size groups are hashed in parallel, front to back, and each size
// group is verified on the thread that hashed its last member. Its groups
// are recorded only once every smaller size has been, so the groups, their
// ids and their order are those of one thread working alone. The counters
// move as each file is done, `checked` by one for each file hashed. The
// status names one file that is being read, with that file's own bytes
// after every 1 MiB block and its size: it stays on the file until the
// file is done, then moves on to the file in work that one thread would
// reach first. After the end it holds the last file of the whole run as
// with one thread (after a cancel, the file one thread would have stopped
// in).
//
// The cancel flag is read while the candidates are prepared (between short
// holds of the scan's lock and before each file's trash check: seen there,
// nothing is compared), then before each file and each block; once it is
// seen before a file, no thread starts another, the group under work yields
// nothing, and of the groups done only those after every smaller size are
// recorded. A cancel seen during a file's reads fails that file: checked
// (when it was being hashed) and skipped. Several workers may each meet it
// in a file of their own; one worker alone would have been reading only the
// first of those in its order, so only that one is counted, once every
// worker has ended, and the others count as never started.
// A group done before a smaller one is recorded only when no cancel was
// asked for by the time the smaller one is done: one worker alone would
// have read the flag before starting on it, and ended there.
//
// At its end the phase and stage become "complete", or "cancelled" when
// the flag is set, and then the scan's busy flag is cleared. It ends that
// way on every way out: a lock left broken or any other failure ends the
// comparison as "cancelled" where its lock is still intact, and busy is
// cleared wherever the scan's lock is intact, so the scan is never left
// blocked.
//
// Requires: the scan is complete and its busy flag was set for this
// comparison. Takes the scan's mutex only to copy the candidates, a few
// thousand at a time, and to clear busy, the comparison's for each progress write, never both at once
// and never while reading a file.
void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os, unsigned workers) noexcept;

// run_comparison on as many workers as the process has processors
// (Platform::processor_count).
void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os) noexcept;

}  // namespace heathmoor
