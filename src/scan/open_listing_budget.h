#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/platform.h"

namespace heathmoor {

// How many listings a read-ahead may hold open between readings: the rest
// of a large folder keeps the folder's descriptor open until it is read,
// and a process has a limit of them. Taken without a lock, once for each
// large folder.
class OpenListingBudget {
 public:
  explicit OpenListingBudget(size_t listings) : left_(static_cast<std::ptrdiff_t>(listings)) {}
  // Takes a share for a listing to be held open; false when none is left.
  bool take();
  // Gives back a share taken for a listing that was not held after all.
  void give_back() { left_.fetch_add(1, std::memory_order_relaxed); }
  // The listing, for which a share was taken: closing it gives the share
  // back. Gives it back at once when that fails.
  std::unique_ptr<DirectoryListing> held(std::unique_ptr<DirectoryListing> listing);

 private:
  class HeldListing;
  std::atomic<std::ptrdiff_t> left_;
};

}  // namespace heathmoor
