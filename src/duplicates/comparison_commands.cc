#include "duplicates/comparison_commands.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "duplicates/comparison_records.h"
#include "duplicates/comparison_worker.h"
#include "scan/scan_commands.h"

namespace heathmoor {

Result<void> start_comparison(AppState& app, Platform& os, ScanId scan_id) {
  Result<std::shared_ptr<ScanState>> found = find_current_scan(app, scan_id);
  if (!found) return found.error();
  std::shared_ptr<ScanState> scan = std::move(*found);
  {
    auto data = scan->data.lock();
    if (data->phase != Phase::complete || data->busy) {
      return Error{"Finish scanning and reviewing before comparing"};
    }
    data->busy = true;
  }
  auto comparison = std::make_shared<ComparisonState>(scan_id);
  // A start_scan that looked at busy just before it was set may have
  // replaced the scan and emptied the comparison slot since: the slot is
  // filled under the scan slot, which such a start holds for its whole
  // replacement, and only while the scan is still the current one.
  Result<void> filled = Error{"This scan has been replaced"};
  bool slot_broken = false;
  if (auto scan_slot = app.scan.lock_unless_broken(); !scan_slot) {
    filled = Error{"Scan state unavailable"};
  } else if (**scan_slot == scan) {
    if (auto slot = app.comparison.lock_unless_broken()) {
      // The record it replaces, if any, has ended: its worker cleared busy.
      **slot = comparison;
      filled = {};
    } else {
      slot_broken = true;
    }
  }
  if (!filled || slot_broken) {
    scan->data.lock()->busy = false;
    if (slot_broken) throw BrokenLock();
    return filled.error();
  }

  Result<void> started = os.start_detached_thread(
      kComparisonThreadStackBytes, [scan, comparison, &os] { run_comparison(*scan, *comparison, os); });
  if (!started) {
    // No worker will end the record or release the scan, so this does.
    {
      auto data = comparison->data.lock();
      data->phase = ComparisonPhase::cancelled;
      data->stage = ComparisonStage::cancelled;
    }
    scan->data.lock()->busy = false;
    return Error{"Cannot start the comparison: " + started.error().text};
  }
  return {};
}

Result<Json> comparison_status(AppState& app, ScanId scan_id, uint64_t first_group) {
  if (Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id); !scan) {
    return scan.error();
  }
  std::shared_ptr<ComparisonState> comparison = *app.comparison.lock();
  if (!comparison) return Error{"No comparison yet"};
  if (comparison->scan_id != scan_id) return Error{"Comparison replaced"};
  ComparisonStatus status{scan_id, {}};
  std::vector<DuplicateGroup> groups;
  {
    auto data = comparison->data.lock();
    // Every field but the groups is copied whole; the groups are set aside
    // for that copy (a move, under the same hold of the lock) and only those
    // from first_group on are copied.
    std::vector<DuplicateGroup> all = std::move(data->groups);
    status.data = *data;
    data->groups = std::move(all);
    const auto first = data->groups.begin() +
                       static_cast<std::ptrdiff_t>(std::min<uint64_t>(first_group, data->groups.size()));
    groups.assign(first, data->groups.end());
  }
  // Each group's copy is let go once it is in the answer, so the copies and
  // the answer never both hold every group: a poll that finds many new
  // groups would otherwise need room for them twice.
  Json answer = to_json(status);
  Json& listed = answer["groups"];
  for (DuplicateGroup& group : groups) {
    listed.push_back(to_json(group));
    group = DuplicateGroup{};
  }
  return answer;
}

Result<void> cancel_comparison(AppState& app, ScanId scan_id) {
  if (Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id); !scan) {
    return scan.error();
  }
  auto slot = app.comparison.lock();
  if (const std::shared_ptr<ComparisonState>& comparison = *slot; comparison && comparison->scan_id == scan_id) {
    comparison->cancel = true;
  }
  return {};
}

}  // namespace heathmoor
