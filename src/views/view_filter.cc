/*
 * Prepares one query's tests once, then checks each scan item against them. The constructor
 * lower-cases the search text and the extension and works out the age cutoff in seconds;
 * view_filter runs the numeric tests first, then the extension and search tests, which lower-case
 * the item's name into the filter's shared buffer.
 */
#include "views/view_filter.h"

#include <algorithm>
#include <optional>

#include "platform/paths.h"
#include "views/lower_case.h"
#include "views/view_order.h"

namespace heathmoor {
namespace {

constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kNanosPerSecond = 1000000000;

// The text after the last '.', or nothing when the name has no extension.
std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot at index 0 gives ".bashrc" no extension.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

PreparedFilter::PreparedFilter(const ViewQuery& query, std::chrono::system_clock::time_point now)
    : search_(lower_case(query.search)), min_size_(query.min_size), allocated_(query.allocated) {
  std::string_view extension = query.extension;
  // All dots make find_first_not_of return npos, clamped to the size, so "..." leaves an empty
  // extension and turns the test off; ".GZ" becomes "gz".
  extension.remove_prefix(std::min(extension.find_first_not_of('.'), extension.size()));
  extension_ = lower_case(extension);

  age_test_ = query.older_days > 0;
  const auto since_1970 = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (age_test_ && since_1970 >= 0) {
    const auto now_seconds = static_cast<uint64_t>(since_1970);
    // Saturates so the product cannot overflow; the cutoff then becomes 0, which lets nothing
    // pass.
    const uint64_t age = query.older_days > UINT64_MAX / kSecondsPerDay ? UINT64_MAX
                                                                         : query.older_days * kSecondsPerDay;
    // For example, now 1,000,000 s and 1 day gives a cutoff of 913,600 s.
    cutoff_seconds_ = now_seconds > age ? now_seconds - age : 0;
  }
}

bool view_filter(PreparedFilter& filter, const ScanData& scan, const ScanItem& item) {
  // The cheap numeric tests run first; the outcome is the same in any order.
  if (size_metric(item, filter.allocated_) < filter.min_size_) return false;
  if (filter.age_test_) {
    // `modified` is in nanoseconds; 0 means unknown and fails.
    if (item.modified == 0 || item.modified / kNanosPerSecond >= filter.cutoff_seconds_) return false;
  }
  if (!filter.extension_.empty()) {
    if (item.directory) return false;
    const std::optional<std::string_view> extension = extension_of(scan.name(item));
    if (!extension) return false;
    if (!lower_case_equals(*extension, filter.extension_, filter.name_buffer_)) return false;
  }
  if (!filter.search_.empty() && !lower_case_contains(scan.name(item), filter.search_, filter.name_buffer_)) {
    return false;
  }
  return true;
}

}  // namespace heathmoor
