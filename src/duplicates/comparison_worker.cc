#include "duplicates/comparison_worker.h"

#include <new>
#include <vector>

#include "duplicates/comparison_run.h"
#include "duplicates/file_hashing.h"
#include "duplicates/group_order.h"
#include "duplicates/group_verification.h"

namespace heathmoor {
namespace {

// Records group g's confirmed groups. A group that waited for a smaller
// one is recorded only while no cancel has been asked for: one worker
// alone would have looked at the flag before starting on it, after the
// smaller group's work, and ended there. False when a cancel ends the run.
bool record(ComparisonRun& run, size_t g, bool waited) {
  if (waited && run.cancelled()) return false;
  for (DuplicateGroup& confirmed : run.candidates.groups[g].confirmed) {
    bool recorded = false;
    {
      // A list that cannot grow stays as it was; the failure is thrown
      // once the lock is released, which it must not leave broken.
      auto data = run.state.data.lock();
      confirmed.id = data->groups.size();
      try {
        data->groups.push_back(std::move(confirmed));
        recorded = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!recorded) throw std::bad_alloc();
  }
  run.candidates.groups[g].confirmed = {};
  return true;
}

// One run of the comparison. Each step that writes progress takes the
// comparison's lock for that write alone; a broken lock throws BrokenLock.
void compare(ScanState& scan, ComparisonRun& run) {
  run.candidates = collect_candidates(scan, run.state.cancel);
  drop_files_in_trash(run.os, run.state.cancel, run.candidates);
  // A stop while the size groups are being formed leaves them partial:
  // their count would be no fact about the scan, so candidates stays 0.
  if (run.cancelled()) return;
  std::vector<size_t> member_counts;
  member_counts.reserve(run.candidates.groups.size());
  uint64_t members = 0;
  for (const SizeGroup& group : run.candidates.groups) {
    member_counts.push_back(group.files.size());
    members += group.files.size();
  }
  run.state.data.lock()->candidates = members;
  run_in_group_order(member_counts, run.workers,
                     GroupSteps{
                         [&run](unsigned worker, size_t g, size_t m) { return hash_member(run, worker, g, m); },
                         [&run](unsigned worker, size_t g) { return verify_group(run, worker, g); },
                         [&run](size_t g, bool waited) { return record(run, g, waited); },
                     },
                     run.os);
  run.progress.end_status();
}

}  // namespace

void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os) noexcept {
  run_comparison(scan, comparison, os, os.processor_count());
}

void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os, unsigned workers) noexcept {
  // Reading and hashing on every processor would otherwise take them from
  // the window and its page, which then answer a click only late.
  os.run_this_thread_in_background();
  ComparisonFailure failure = ComparisonFailure::none;
  try {
    ComparisonRun run(comparison, os, size_to_descriptors(os, workers));
    compare(scan, run);
  } catch (const std::bad_alloc&) {
    failure = ComparisonFailure::out_of_memory;
  } catch (const ShortOfDescriptors&) {
    failure = ComparisonFailure::too_many_open_files;
  } catch (...) {
    failure = ComparisonFailure::unexpected;
  }
  if (auto data = comparison.data.lock_unless_broken()) {
    const bool cancelled = failure != ComparisonFailure::none || comparison.cancel.load();
    (*data)->phase = cancelled ? ComparisonPhase::cancelled : ComparisonPhase::complete;
    (*data)->stage = cancelled ? ComparisonStage::cancelled : ComparisonStage::complete;
    (*data)->failure = failure;
    (*data)->current_file.clear();
  }
  // Only after the comparison's lock is released: never both at once.
  if (auto data = scan.data.lock_unless_broken()) (*data)->busy = false;
}

}  // namespace heathmoor
