/*
 * Counts, per worker, the files opened through FilesHeldOpen::open, so that a worker whose open
 * fails for want of descriptors can wait for another to close one and then retry. Each opened file
 * is wrapped in HeldFile, which forwards every call and raises its worker's count when
 * constructed. Its destruction lowers the count and, only while someone waits, bumps closed_ under
 * the mutex and wakes the waiters. A waiter leaves once closed_ has moved past its snapshot, or
 * once every other worker with files open is waiting as well.
 */
#include "duplicates/files_held_open.h"

#include "duplicates/open_unchanged.h"

namespace heathmoor {

class FilesHeldOpen::HeldFile : public OpenFile {
 public:
  HeldFile(std::unique_ptr<OpenFile> file, FilesHeldOpen& owner, unsigned worker)
      : file_(std::move(file)), owner_(owner), worker_(worker) {
    owner_.held_[worker_].fetch_add(1);
  }
  ~HeldFile() override {
    // Closes the descriptor before the waiters are woken, so their retried open can use it.
    file_.reset();
    owner_.closed_file(worker_);
  }
  OsResult<LinkMetadata> metadata() override { return file_->metadata(); }
  OsResult<FileIdentity> identity() override { return file_->identity(); }
  OsResult<size_t> read(char* buffer, size_t size) override { return file_->read(buffer, size); }
  OsResult<bool> still_linked() override { return file_->still_linked(); }
  OsResult<bool> unchanged_since_open() override { return file_->unchanged_since_open(); }

 private:
  std::unique_ptr<OpenFile> file_;
  FilesHeldOpen& owner_;
  const unsigned worker_;
};

Result<std::unique_ptr<OpenFile>> FilesHeldOpen::open(Platform& os, unsigned worker, const ItemView& item) {
  bool short_of_descriptors = false;
  Result<std::unique_ptr<OpenFile>> opened = open_unchanged(os, item, short_of_descriptors);
  if (!opened && short_of_descriptors) {
    wait_for_closed_files(worker);
    opened = open_unchanged(os, item, short_of_descriptors);
    if (!opened && short_of_descriptors) throw ShortOfDescriptors();
  }
  if (!opened) return opened;
  return std::unique_ptr<OpenFile>(std::make_unique<HeldFile>(std::move(*opened), *this, worker));
}

void FilesHeldOpen::closed_file(unsigned worker) {
  held_[worker].fetch_sub(1);
  // Seen by a waiter either here or in its own test of the counts.
  if (waiters_.load() > 0) {
    { std::lock_guard lock(mutex_); ++closed_; }
    file_closed_.notify_all();
  }
}

void FilesHeldOpen::wait_for_closed_files(unsigned worker) {
  std::unique_lock lock(mutex_);
  // Any close counted after this snapshot ends the wait.
  const uint64_t closed = closed_;
  waiting_[worker] = true;
  waiters_.fetch_add(1);
  file_closed_.notify_all();  // others that wait may now be the only holders left
  file_closed_.wait(lock, [&] {
    if (closed_ != closed) return true;
    for (unsigned other = 0; other < held_.size(); ++other) {
      // Only a holder that is not waiting itself may still close a file.
      if (other != worker && held_[other].load() > 0 && !waiting_[other]) return false;
    }
    return true;
  });
  waiters_.fetch_sub(1);
  waiting_[worker] = false;
}

}  // namespace heathmoor
