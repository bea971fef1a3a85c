#include "scan/read_ahead_sizing.h"

#include <algorithm>

namespace heathmoor {
namespace {

// Of the descriptors that the process may still open, the share that a
// scan's readings take: the rest of the program (the window, a command
// that lists drives) opens files meanwhile.
constexpr size_t kDescriptorShareDivisor = 2;
// What one reading holds open at once: its folder, and a level of the
// folder's path while the path is checked.
constexpr size_t kDescriptorsPerReading = 3;

}  // namespace

unsigned read_ahead_threads(Platform& os) {
  const unsigned count = os.processor_count();
  return count > 1 ? count - 1 : 0;
}

ReadAheadSize fit_to_descriptors(Platform& os, unsigned threads) {
  ReadAheadSize size{threads, std::nullopt};
  if (const std::optional<size_t> available = os.descriptors_available()) {
    const size_t share = *available / kDescriptorShareDivisor;
    const size_t readers = share / kDescriptorsPerReading;
    size.threads = static_cast<unsigned>(std::min<size_t>(threads, readers > 0 ? readers - 1 : 0));
    size.open_listings = share - std::min(share, (size.threads + 1) * kDescriptorsPerReading);
  }
  return size;
}

}  // namespace heathmoor
