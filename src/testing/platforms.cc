/*
 * Implements PausingPlatform. The first successful listing is wrapped in a Listing that, on the
 * read after before_pause_ entries, sets paused_, wakes wait_until_paused and blocks until
 * release() sets released_. Later listings pass through unwrapped.
 */
#include "testing/platforms.h"

namespace heathmoor::testing {

class PausingPlatform::Listing : public DirectoryListing {
 public:
  Listing(PausingPlatform& owner, std::unique_ptr<DirectoryListing> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  std::optional<OsResult<DirectoryEntry>> next() override {
    // The test uses the count from before the increment, so with before_pause_ 2 the third next()
    // pauses; after that delivered_ has moved past, so it never waits again.
    if (delivered_++ == owner_.before_pause_) {
      std::unique_lock lock(owner_.mutex_);
      owner_.paused_ = true;
      owner_.changed_.notify_all();
      owner_.changed_.wait(lock, [this] { return owner_.released_; });
    }
    return inner_->next();
  }

 private:
  PausingPlatform& owner_;
  std::unique_ptr<DirectoryListing> inner_;
  size_t delivered_ = 0;
};

OsResult<std::unique_ptr<DirectoryListing>> PausingPlatform::list_directory(const std::string& path) {
  auto listing = PlatformWrapper::list_directory(path);
  std::lock_guard lock(mutex_);
  // A failed listing is returned unchanged and does not use up the first listing.
  if (!listing || !first_listing_) return listing;
  first_listing_ = false;
  return std::unique_ptr<DirectoryListing>(std::make_unique<Listing>(*this, std::move(*listing)));
}

bool PausingPlatform::wait_until_paused() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return paused_; });
}

void PausingPlatform::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

}  // namespace heathmoor::testing
