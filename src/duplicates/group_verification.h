#pragma once

#include <cstddef>

#include "duplicates/comparison_run.h"

namespace heathmoor {

// Verifies size group g, whose members are hashed, on the worker: the
// members of each digest group (ascending digest) are compared byte for
// byte with the reference copy, the first by display-path byte order,
// which is read once for up to run.verify_batch members at a time. The
// groups confirmed go to the size group's `confirmed`. A member that cannot
// be opened or read, or whose reference copy cannot, counts in `skipped`,
// and so does one when either changed while it was compared (its length,
// last-write time or change time no longer those of its open); one that
// differs is left out uncounted. The counters and the status a
// run ends with come out as if each member had been compared on its own,
// one after the other.
//
// False when a cancel ended the run; the groups confirmed before it stay.
// A cancel already set yields nothing of this group: its last member step
// may have met the cancel mid-read and still returned, and one worker
// alone would have stopped before any further step of the group.
bool verify_group(ComparisonRun& run, unsigned worker, size_t g);

}  // namespace heathmoor
