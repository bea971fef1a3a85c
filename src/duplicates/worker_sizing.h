#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace heathmoor {

// Members compared with one reading of their reference copy. It bounds the
// files a worker holds open at once.
inline constexpr size_t kVerifyBatch = 16;

// How many workers compare, and how many members each verifies at once.
struct Sizing {
  unsigned workers = 1;
  size_t batch = kVerifyBatch;
};

// Fits `workers` (at least 1) and the batch to the descriptors that the
// process may still open (Platform::descriptors_available), so that the
// files the workers hold open at once stay within half of them: the rest
// of the program opens files meanwhile. A worker holds its batch, the
// reference copy and a level of a path while an open checks it; with few
// descriptors the workers shrink first, then the batch, never below one
// worker with a batch of one. Unchanged where the system sets no limit.
Sizing size_to_descriptors(Platform& os, unsigned workers);

}  // namespace heathmoor
