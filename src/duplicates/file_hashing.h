#pragma once

#include <cstddef>

#include "duplicates/comparison_run.h"

namespace heathmoor {

// Hashes member m of size group g on the worker and stores its digest, or
// nothing for a file that cannot be opened or read, or that changed while
// it was read, which counts in `skipped`; either way it counts in `checked`, and the status shows the
// file while it is read. False when a cancel ended the run: seen before
// the file, nothing is counted; seen during its reads, the file is only
// interrupted (ComparisonProgress::interrupt).
bool hash_member(ComparisonRun& run, unsigned worker, size_t g, size_t m);

}  // namespace heathmoor
