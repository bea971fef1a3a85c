#include "scan/location.h"

#include "platform/paths.h"

namespace heathmoor {
namespace {

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01 UTC.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

}  // namespace

Result<void> check_location(Platform& os, const std::string& path) {
  std::string_view unreadable_kind;
  return check_location(os, path, unreadable_kind);
}

Result<void> check_location(Platform& os, const std::string& path, std::string_view& unreadable_kind) {
  // The path's own level in the form its parents take: "link/" or "link/."
  // would have the system describe the link's target instead of the link.
  std::optional<std::string> level = normal_form(path);
  while (level) {
    OsResult<LinkMetadata> metadata = os.link_metadata(*level);
    if (!metadata) {
      unreadable_kind = metadata.error().kind;
      return Error{std::string(kLocationInaccessible)};
    }
    if (metadata->attributes & kLinkAttributes) return Error{std::string(kLocationLinked)};
    level = parent_path(*level);
  }
  return {};
}

bool is_name_surrogate(const LinkMetadata& metadata) {
  return (metadata.attributes & kAttributeReparsePoint) &&
         (metadata.reparse_tag & kReparseTagNameSurrogate);
}

uint64_t filetime_to_nanos(FileTime time) {
  const auto ticks = static_cast<int64_t>((static_cast<uint64_t>(time.high) << 32) | time.low);
  if (ticks < kUnixEpochTicks) return 0;
  const auto since_1970 = static_cast<uint64_t>(ticks - kUnixEpochTicks);
  if (since_1970 > UINT64_MAX / 100) return UINT64_MAX;
  return since_1970 * 100;
}

std::optional<DriveInfo> query_volume_space(Platform& os, const std::string& path) {
  std::optional<VolumeSpace> space = os.volume_space(path);
  if (!space) return std::nullopt;
  return DriveInfo{display_form(path), space->total, space->free};
}

}  // namespace heathmoor
