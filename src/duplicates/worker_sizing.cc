#include "duplicates/worker_sizing.h"

#include <algorithm>
#include <optional>

namespace heathmoor {
namespace {

// Of the descriptors that the process may still open, the share that a
// comparison's files take: the rest of the program opens files meanwhile.
constexpr size_t kDescriptorShareDivisor = 2;
// What a worker holds open besides the members it verifies: the reference
// copy, and a level of a path while an open checks it.
constexpr size_t kDescriptorsBesideMembers = 2;

}  // namespace

Sizing size_to_descriptors(Platform& os, unsigned workers) {
  Sizing sized{std::max(workers, 1u), kVerifyBatch};
  const std::optional<size_t> available = os.descriptors_available();
  if (!available) return sized;
  const size_t share = *available / kDescriptorShareDivisor;
  const size_t per_worker_least = kDescriptorsBesideMembers + 1;
  sized.workers = static_cast<unsigned>(std::clamp<size_t>(share / per_worker_least, 1, sized.workers));
  sized.batch = std::clamp<size_t>(share / sized.workers, per_worker_least, kVerifyBatch + kDescriptorsBesideMembers) -
                kDescriptorsBesideMembers;
  return sized;
}

}  // namespace heathmoor
