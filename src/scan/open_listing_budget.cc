/*
 * Counts the shares left in an atomic. take reserves a share before a listing is held open, and
 * held wraps the listing so that destroying it returns the share.
 */
#include "scan/open_listing_budget.h"

#include <optional>

namespace heathmoor {

// A rest's listing, which gives its share of the budget back once closed.
class OpenListingBudget::HeldListing : public DirectoryListing {
 public:
  HeldListing(std::unique_ptr<DirectoryListing> inner, std::atomic<std::ptrdiff_t>& left)
      : inner_(std::move(inner)), left_(left) {}
  // Returning the share on destruction is what ties the budget to how long the listing stays open.
  ~HeldListing() override { left_.fetch_add(1, std::memory_order_relaxed); }
  std::optional<OsResult<DirectoryEntry>> next() override { return inner_->next(); }
  OsResult<bool> next_into(DirectoryEntry& entry) override { return inner_->next_into(entry); }
  ListingSplit split_after(size_t count) override { return inner_->split_after(count); }

 private:
  std::unique_ptr<DirectoryListing> inner_;
  std::atomic<std::ptrdiff_t>& left_;
};

bool OpenListingBudget::take() {
  // fetch_sub returns the old value. From 1 it goes to 0 and succeeds; from 0 it drops to -1 and
  // is put back. Concurrent takes may briefly push the counter below zero.
  if (left_.fetch_sub(1, std::memory_order_relaxed) > 0) return true;
  left_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

std::unique_ptr<DirectoryListing> OpenListingBudget::held(std::unique_ptr<DirectoryListing> listing) {
  // If making the wrapper throws, no HeldListing exists to return the share, so it is given back
  // here before the exception is rethrown.
  try {
    return std::make_unique<HeldListing>(std::move(listing), left_);
  } catch (...) {
    give_back();
    throw;
  }
}

}  // namespace heathmoor
