#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

// The files that each worker of a comparison holds open, so that a worker
// short of descriptors knows when others have closed theirs.
class FilesHeldOpen {
 public:
  explicit FilesHeldOpen(unsigned workers) : held_(workers), waiting_(workers) {}

  // Opens the item for the worker with open_unchanged; the file counts as
  // the worker's until it is destroyed. One that cannot be opened for want
  // of descriptors, which says nothing about the file, is opened again once
  // another worker has closed a file, or at once when every other worker
  // holding files waits too: throws ShortOfDescriptors when that fails as
  // well, which ends the run, as nothing could be compared any more.
  // Any thread; at most one call per worker at a time.
  Result<std::unique_ptr<OpenFile>> open(Platform& os, unsigned worker, const ItemView& item);

 private:
  class HeldFile;
  void closed_file(unsigned worker);
  void wait_for_closed_files(unsigned worker);

  std::vector<std::atomic<size_t>> held_;  // by worker
  // The workers that wait for others to close their files (guarded by
  // mutex_, as is closed_).
  std::atomic<unsigned> waiters_{0};
  std::mutex mutex_;
  std::condition_variable file_closed_;
  std::vector<bool> waiting_;
  uint64_t closed_ = 0;
};

}  // namespace heathmoor
