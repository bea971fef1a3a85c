#include "duplicates/comparison_commands.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

namespace {

constexpr size_t kGroupsBeforeReserving = 64;

}  // namespace

Result<std::string> comparison_status(AppState& app, ScanId scan_id, uint64_t first_group, uint64_t group_limit) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id);
  if (!scan) return scan.error();
  std::shared_ptr<ComparisonState> comparison = *app.comparison.lock();
  if (!comparison) return Error{"No comparison yet"};
  if (comparison->scan_id != scan_id) return Error{"Comparison replaced"};
  ComparisonStatus status{scan_id, {}};
  std::vector<DuplicateGroup> groups;
  bool copied = false;
  {
    auto data = comparison->data.lock();
    // Every field but the groups is copied whole; the groups are set aside
    // for that copy (a move, under the same hold of the lock) and only those
    // asked for are copied. Memory running out meanwhile must
    // neither lose the groups nor leave the lock broken: the groups go back
    // first, and the failure is thrown once the lock is released.
    std::vector<DuplicateGroup> all = std::move(data->groups);
    try {
      status.data = *data;
      copied = true;
    } catch (const std::bad_alloc&) {
    }
    data->groups = std::move(all);
    const uint64_t from = std::min<uint64_t>(first_group, data->groups.size());
    const uint64_t count = std::min<uint64_t>(group_limit, data->groups.size() - from);
    const auto first = data->groups.begin() + static_cast<std::ptrdiff_t>(from);
    try {
      if (copied) groups.assign(first, first + static_cast<std::ptrdiff_t>(count));
    } catch (const std::bad_alloc&) {
      copied = false;
    }
  }
  if (!copied) throw std::bad_alloc();
  // A poll can find thousands of new groups. As a JSON document they would
  // take several times the room of their text, so each group is written out
  // on its own, into the place of the empty list in the rest of the answer
  // (the first "groups" key: only numbers and fixed words come before it).
  // The copies' paths come from the scan, whose lock is held for one group
  // at a time, so that a get_view waits for moments at most.
  const std::string rest = to_json(status, *(*scan)->data.read()).dump();
  constexpr std::string_view kEmptyGroups = "\"groups\":[]";
  const size_t list = rest.find(kEmptyGroups) + kEmptyGroups.size() - 1;
  std::string answer = rest.substr(0, list);
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) answer += ',';
    Json json = to_json(groups[i], *(*scan)->data.read());
    answer += json.dump();
    // An answer of thousands of groups runs to megabytes; grown by doubling
    // it would take up to three times its size while it is copied over.
    // The groups' texts vary little in length, so once a few are written
    // the room for all of them is taken in one step.
    if (i + 1 == kGroupsBeforeReserving && groups.size() > kGroupsBeforeReserving) {
      answer.reserve(answer.size() / kGroupsBeforeReserving * groups.size() * 5 / 4 + rest.size());
    }
  }
  answer.append(rest, list);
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
