#pragma once

#include <cstdint>
#include <vector>

#include "scan/scan_records.h"
#include "views/view_filter.h"
#include "views/view_query.h"

namespace heathmoor {

// How the candidates of a recursive view are shared among threads.
//
// Below a folder that holds at least `parallel_files` files, the calling
// thread opens the largest folders first (checking the files it meets in
// them itself) until each folder still closed holds at most a
// 1/(threads * kTasksPerThread) share of the files. It and threads - 1
// helper threads then walk the closed folders' trees, each taking the
// largest one left, each with its own copy of the filter and its own
// matches, which are merged when all are done. The view order is total, so
// the page and the count are the same however the work was shared.
struct MatchSplit {
  static constexpr uint64_t kTasksPerThread = 8;
  unsigned threads = 1;         // the calling thread included
  uint64_t parallel_files = 0;  // fewer files below the folder: the calling thread alone
};

// The split on this many processors: a thread for every two, at most 8,
// for views of 32768 files or more.
MatchSplit default_split(unsigned processors);

struct MatchPage {
  uint64_t total = 0;        // the number of all matches
  std::vector<ItemId> ids;   // the page, in view order
};

// The query's matches among the candidates of its folder (its children, or
// with `recursive` every file below it), counted, and positions "offset" to
// "offset" + n - 1 of them in view order, n at most the limit and
// kMaxPageItems. Found without sorting all matches.
// Requires: the scan's mutex is held; the helper threads read the scan
// under that hold and have ended when this returns. Rethrows on the calling
// thread what a helper's filter threw.
MatchPage find_matches(const ScanData& scan, const ViewQuery& query, const PreparedFilter& filter,
                       const MatchSplit& split);

}  // namespace heathmoor
