#include "recycle/recycle_request.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "duplicates/comparison_records.h"
#include "recycle/duplicate_safety.h"
#include "scan/scan_commands.h"

namespace heathmoor {
namespace {

constexpr std::string_view kWorkFailed = "Command recycle_items failed: ";

// The groups of the slot's comparison when it compared this scan. The slot
// is held only to copy the handle, so that a comparison whose own lock was
// left broken cannot break the slot too.
std::vector<DuplicateGroup> snapshot_groups(AppState& app, ScanId scan_id) {
  std::shared_ptr<ComparisonState> comparison = *app.comparison.lock();
  if (!comparison || comparison->scan_id != scan_id) return {};
  return comparison->data.read()->groups;
}

// For a work that never ran or never got the scan's mutex.
void clear_busy(ScanState& scan) {
  if (auto data = scan.data.lock_unless_broken()) (*data)->busy = false;
}

}  // namespace

Result<RecycleResult> recycle_blocking(Platform& os, ScanState& scan, const std::vector<DuplicateGroup>& groups,
                                       const std::vector<ItemId>& item_ids) {
  std::string reason = "out of memory";
  {
    auto data = scan.data.lock();
    try {
      // Declared inside the hold: the surviving copies close before the
      // scan is released, and after busy is cleared.
      KeptCopies kept;
      if (Result<void> safe = check_duplicate_safety(os, *data, groups, item_ids, kept); !safe) {
        data->busy = false;
        return safe.error();
      }
      RecycleResult result = recycle_one_by_one(os, *data, item_ids, kept);
      data->busy = false;
      return result;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& failure) {
      try {
        reason = failure.what();
      } catch (const std::bad_alloc&) {
        // An assignment that fails leaves "out of memory" in place.
      }
    }
    data->busy = false;
  }
  // Written once the scan is released: memory may be what ran out, and a
  // failure while it is held would leave its lock broken.
  return Error{std::string(kWorkFailed) + reason};
}

void recycle_items(AppState& app, Platform& os, Runtime& runtime, ScanId scan_id,
                   std::vector<ItemId> item_ids, RecycleAnswer answer) {
  if (item_ids.empty() || item_ids.size() > kMaxRecycleItems) return answer(Error{std::string(kReviewCount)});
  Result<std::shared_ptr<ScanState>> found = find_current_scan(app, scan_id);
  if (!found) return answer(found.error());
  std::shared_ptr<ScanState> scan = std::move(*found);
  std::vector<DuplicateGroup> groups = snapshot_groups(app, scan_id);
  {
    auto data = scan->data.lock();
    if (data->phase == Phase::scanning || data->busy) return answer(Error{std::string(kScanBusy)});
    data->busy = true;
  }

  // Nothing may leave it: it would end the runtime's thread, and the
  // program. An answer that cannot be made for want of memory is left to
  // the responder's last copy, which answers that the command ended
  // without one.
  auto work = [&os, scan, groups = std::move(groups), item_ids = std::move(item_ids), answer]() noexcept {
    try {
      Result<RecycleResult> result = Error{};
      try {
        result = recycle_blocking(os, *scan, groups, item_ids);
      } catch (const std::exception& failure) {
        clear_busy(*scan);
        result = Error{std::string(kWorkFailed) + failure.what()};
      }
      // busy is settled; a failure from here on concerns the answer alone.
      try {
        answer(result ? Result<Json>(to_json(*result)) : Result<Json>(result.error()));
      } catch (const std::exception& failure) {
        answer(Error{std::string(kWorkFailed) + failure.what()});
      }
    } catch (...) {
      clear_busy(*scan);
    }
  };
  try {
    runtime.run_blocking(std::move(work));
  } catch (const std::exception& failure) {
    clear_busy(*scan);
    answer(Error{std::string(kWorkFailed) + failure.what()});
  }
}

}  // namespace heathmoor
