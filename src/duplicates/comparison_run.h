#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "duplicates/comparison_candidates.h"
#include "duplicates/comparison_progress.h"
#include "duplicates/comparison_records.h"
#include "duplicates/files_held_open.h"
#include "duplicates/worker_sizing.h"
#include "platform/platform.h"

namespace heathmoor {

// Files are read in blocks of at most this size, so memory stays bounded
// whatever the file sizes.
inline constexpr uint64_t kBlockBytes = 1024 * 1024;

// Read buffers of one worker, made at its first use: two for verifying,
// the first of them for hashing. Left unfilled: only bytes just read are
// ever looked at, and a page of a buffer takes memory only once a read
// reaches it, so small files cost no more than their size.
struct ReadBuffers {
  std::unique_ptr<char[]> first;
  std::unique_ptr<char[]> second;
};

// What the steps of one comparison run share: the record it writes, its
// candidates, its status and the files its workers hold open. A worker's
// steps never run at once, so what is kept by worker needs no lock.
struct ComparisonRun {
  ComparisonRun(ComparisonState& state, Platform& os, Sizing sized)
      : state(state),
        os(os),
        workers(sized.workers),
        verify_batch(sized.batch),
        progress(state, sized.workers),
        files(sized.workers),
        buffers(sized.workers) {}

  bool cancelled() const { return state.cancel.load(); }

  // Opens the candidate for the worker (FilesHeldOpen::open).
  Result<std::unique_ptr<OpenFile>> open(unsigned worker, const Candidate& file) {
    return files.open(os, worker, candidates.to_open(file));
  }

  // The worker's buffers of kBlockBytes each.
  ReadBuffers& buffers_of(unsigned worker) {
    ReadBuffers& own = buffers[worker];
    if (!own.first) {
      own.first = std::make_unique_for_overwrite<char[]>(kBlockBytes);
      own.second = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    }
    return own;
  }

  ComparisonState& state;
  Platform& os;
  const unsigned workers;
  const size_t verify_batch;  // members compared with one reading of their reference copy
  Candidates candidates;
  ComparisonProgress progress;
  FilesHeldOpen files;
  std::vector<ReadBuffers> buffers;  // by worker
};

}  // namespace heathmoor
