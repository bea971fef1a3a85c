#pragma once

#include <cstddef>
#include <optional>

#include "platform/platform.h"

namespace heathmoor {

// How many threads read ahead of a walk on this machine: none when the
// process may run on one processor only.
unsigned read_ahead_threads(Platform& os);

// What a walk's read-ahead may take of the descriptors that the process may
// still open: the walk's own reading first, then the threads', then the
// rests of large folders held open between readings.
struct ReadAheadSize {
  unsigned threads = 0;
  // The listings that rests may hold open; nothing where the process has
  // no limit that a walk could reach.
  std::optional<size_t> open_listings;
};

// Fits up to `threads` threads to the descriptors available.
ReadAheadSize fit_to_descriptors(Platform& os, unsigned threads);

}  // namespace heathmoor
