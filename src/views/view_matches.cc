#include "views/view_matches.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "views/large_list_allocator.h"
#include "views/view_order.h"

namespace heathmoor {
namespace {

constexpr uint32_t kPrefetchDistance = 8;
constexpr unsigned kMaxThreads = 8;
constexpr uint64_t kParallelFiles = 32768;

// Calls visit for every child of a folder, in list order.
template <typename Visit>
void for_each_child(const ScanData& scan, uint32_t folder, Visit visit) {
  const size_t count = scan.items.size();
  for (uint32_t child = scan.items[folder].first_child; child != kNoItem;) {
    // Siblings mostly follow each other in the item list: fetching a few
    // items ahead hides the wait for memory on the way to the next.
    if (child + kPrefetchDistance < count) __builtin_prefetch(&scan.items[child + kPrefetchDistance]);
    const ScanItem& item = scan.items[child];
    visit(child, item);
    child = item.next_sibling;
  }
}

// Calls visit for every candidate of the folder: its children, or with
// `recursive` every file below it. Folders wait on an explicit stack, which
// keeps the depth of the tree off the thread's stack; files are visited as
// their folder's list is read. The order of the visits does not matter to
// the answer.
template <typename Visit>
void for_each_candidate(const ScanData& scan, ItemId folder, bool recursive, Visit visit) {
  if (!recursive) {
    for_each_child(scan, static_cast<uint32_t>(folder), visit);
    return;
  }
  std::vector<uint32_t> folders = {static_cast<uint32_t>(folder)};
  while (!folders.empty()) {
    const uint32_t at = folders.back();
    folders.pop_back();
    for_each_child(scan, at, [&](uint32_t child, const ScanItem& item) {
      if (item.directory) {
        folders.push_back(child);
      } else {
        visit(child, item);
      }
    });
  }
}

// Opens the folders below `folder`, the one holding the most files first,
// until every folder still closed holds at most task_files files; visits
// the files met in the opened ones. Answers the closed folders, those
// holding the most files first.
template <typename Visit>
std::vector<uint32_t> open_largest_folders(const ScanData& scan, ItemId folder, uint64_t task_files, Visit visit) {
  const auto fewer_files = [&scan](uint32_t a, uint32_t b) { return scan.items[a].files < scan.items[b].files; };
  std::vector<uint32_t> closed = {static_cast<uint32_t>(folder)};
  while (!closed.empty() && scan.items[closed.front()].files > task_files) {
    std::pop_heap(closed.begin(), closed.end(), fewer_files);
    const uint32_t opened = closed.back();
    closed.pop_back();
    for_each_child(scan, opened, [&](uint32_t child, const ScanItem& item) {
      if (item.directory) {
        closed.push_back(child);
        std::push_heap(closed.begin(), closed.end(), fewer_files);
      } else {
        visit(child, item);
      }
    });
  }
  std::sort_heap(closed.begin(), closed.end(), fewer_files);
  std::reverse(closed.begin(), closed.end());
  return closed;
}

// A list of matches: all of a tree's files, tens of megabytes, for a far page.
using RankedList = std::vector<RankedItem, LargeListAllocator<RankedItem>>;

struct Before {
  const ViewOrder* order;
  bool operator()(const RankedItem& a, const RankedItem& b) const { return compare_items(*order, a, b) < 0; }
};

// Positions offset to offset + n - 1 of the matches in view order, found
// with at most two partial selections and one sort of at most
// kMaxPageItems entries.
std::vector<ItemId> select_page(const ViewOrder& order, RankedList& matches, uint64_t offset,
                                uint64_t limit) {
  const Before before{&order};
  const uint64_t total = matches.size();
  const uint64_t start = std::min(offset, total);
  if (start > 0 && start < total) {
    std::nth_element(matches.begin(), matches.begin() + static_cast<ptrdiff_t>(start), matches.end(), before);
  }
  const uint64_t rest = total - start;
  const uint64_t n = std::min({limit, rest, kMaxPageItems});
  const auto first = matches.begin() + static_cast<ptrdiff_t>(start);
  const auto last = first + static_cast<ptrdiff_t>(n);
  if (n < rest) std::nth_element(first, last, matches.end(), before);
  std::sort(first, last, before);
  std::vector<ItemId> page;
  page.reserve(n);
  for (auto at = first; at != last; ++at) page.push_back(at->id);
  return page;
}

// Up to this many leading matches, a page is chosen while the candidates
// are read, by keeping only the best offset + n of them: the page of a
// million matches then costs no list of a million entries.
constexpr uint64_t kMaxKeptMatches = 16384;

// The leading matches in view order, kept while they arrive: at most
// `keep` of them once trimmed. Matches gather in a list of twice that
// length; when it is full, a partial selection keeps the best `keep`, and
// from then on a match that does not come before the worst of those is
// passed over at the cost of one comparison. Each kept match costs a
// constant share of a selection, instead of the steps of a heap as deep
// as the page's offset. The list is allocated once at its full length:
// one that doubles as it fills touches memory the view had not used
// before, and each call paid those page faults again.
class LeadingMatches {
 public:
  LeadingMatches(const ViewOrder& order, uint64_t keep) : before_{&order}, keep_(keep) { kept_.reserve(2 * keep); }

  void add(const RankedItem& match) {
    if (keep_ == 0 || (trimmed_ && !before_(match, worst_))) return;
    kept_.push_back(match);
    if (kept_.size() == 2 * keep_) trim();
  }

  void add_all(const LeadingMatches& other) {
    for (const RankedItem& match : other.kept_) add(match);
  }

  // Positions offset to offset + n - 1 of all matches in view order.
  std::vector<ItemId> page(uint64_t offset) {
    if (kept_.size() > keep_) trim();
    std::vector<ItemId> page;
    if (offset >= kept_.size()) return page;
    const auto first = kept_.begin() + static_cast<ptrdiff_t>(offset);
    if (offset > 0) std::nth_element(kept_.begin(), first, kept_.end(), before_);
    std::sort(first, kept_.end(), before_);
    for (auto at = first; at != kept_.end(); ++at) page.push_back(at->id);
    return page;
  }

 private:
  void trim() {
    const auto last_kept = kept_.begin() + static_cast<ptrdiff_t>(keep_ - 1);
    std::nth_element(kept_.begin(), last_kept, kept_.end(), before_);
    worst_ = *last_kept;
    trimmed_ = true;
    kept_.resize(keep_);
  }

  Before before_;
  uint64_t keep_;
  RankedList kept_;
  bool trimmed_ = false;
  RankedItem worst_;  // once trimmed: the last of the best `keep` so far
};

// What one thread found: the count of its matches and either the leading
// ones (for a page among the first kMaxKeptMatches) or all of them. Has its
// own filter, whose name buffer is its own.
class Matches {
 public:
  // `expected`: room to reserve when all matches are kept.
  Matches(const ScanData& scan, const ViewQuery& query, const PreparedFilter& filter, const ViewOrder& order,
          uint64_t expected)
      : scan_(scan), filter_(filter), order_(order) {
    if (query.offset < kMaxKeptMatches) {
      leading_.emplace(order_, query.offset + std::min(query.limit, kMaxPageItems));
    } else {
      all_.reserve(expected);
    }
  }

  void visit(uint32_t id, const ScanItem& item) {
    if (!view_filter(filter_, scan_, item)) return;
    ++total_;
    if (leading_) {
      leading_->add(rank_item(scan_, item, id, order_, sort_forms_));
    } else {
      all_.push_back(rank_item(scan_, item, id, order_, sort_forms_));
    }
  }

  void add_all(const Matches& other) {
    total_ += other.total_;
    if (leading_) {
      leading_->add_all(*other.leading_);
    } else {
      all_.insert(all_.end(), other.all_.begin(), other.all_.end());
    }
  }

  MatchPage page(const ViewQuery& query) {
    MatchPage page;
    page.total = total_;
    page.ids = leading_ ? leading_->page(query.offset) : select_page(order_, all_, query.offset, query.limit);
    return page;
  }

 private:
  const ScanData& scan_;
  PreparedFilter filter_;
  const ViewOrder& order_;
  uint64_t total_ = 0;
  std::optional<LeadingMatches> leading_;
  RankedList all_;
  NameSortForms sort_forms_;  // what the matches' names point into, when not the scan
};

}  // namespace

MatchSplit default_split(unsigned processors) {
  MatchSplit split;
  // The walk waits on memory more than it computes: threads beyond half the
  // processors added CPU time more than speed when measured, and the other
  // half stays with a scan that runs meanwhile.
  split.threads = std::clamp(processors / 2, 1u, kMaxThreads);
  split.parallel_files = kParallelFiles;
  return split;
}

MatchPage find_matches(const ScanData& scan, const ViewQuery& query, const PreparedFilter& filter,
                       const MatchSplit& split) {
  const ViewOrder order = view_order(query);
  const uint64_t files = scan.items[query.folder].files;
  std::vector<Matches> found;
  found.reserve(split.threads);
  // Every file below a folder counts in its `files`, so this is the most a
  // recursive view can match, and what a folder's children can match
  // unless many of them are folders. Reserving it spares regrowing a large
  // list, into which the helpers' lists are merged: the page faults of a
  // far page of a folder of 100,000 files came to tens of milliseconds.
  found.emplace_back(scan, query, filter, order, std::min<uint64_t>(files, scan.items.size()));
  const auto visit = [&found](uint32_t id, const ScanItem& item) { found.front().visit(id, item); };
  if (!query.recursive || split.threads <= 1 || files < split.parallel_files) {
    for_each_candidate(scan, query.folder, query.recursive, visit);
    return found.front().page(query);
  }

  const uint64_t task_files = files / (split.threads * MatchSplit::kTasksPerThread);
  const std::vector<uint32_t> tasks = open_largest_folders(scan, query.folder, task_files, visit);
  std::atomic<size_t> next_task{0};
  const auto work = [&](Matches& matches) {
    for (size_t task; (task = next_task++) < tasks.size();) {
      for_each_candidate(scan, tasks[task], true,
                         [&matches](uint32_t id, const ScanItem& item) { matches.visit(id, item); });
    }
  };
  const size_t helpers = std::min<size_t>(split.threads - 1, tasks.size() > 0 ? tasks.size() - 1 : 0);
  for (size_t i = 0; i < helpers; ++i) found.emplace_back(scan, query, filter, order, 0);
  std::vector<std::exception_ptr> failures(helpers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
      try {
        threads.emplace_back([&, i] {
          try {
            work(found[i + 1]);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        // No thread to be had now: the tasks are taken one by one, so
        // those already started and this one share them all the same.
        break;
      } catch (const std::bad_alloc&) {
        break;  // nor the memory for one
      }
    }
    work(found.front());
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (size_t i = 1; i < found.size(); ++i) found.front().add_all(found[i]);
  return found.front().page(query);
}

}  // namespace heathmoor
