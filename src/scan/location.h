#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

// Stateless helpers shared by everything that touches the file system. They
// lock nothing and may run on any thread.
namespace heathmoor {

inline constexpr std::string_view kLocationInaccessible = "A parent location is no longer accessible";
inline constexpr std::string_view kLocationLinked =
    "Linked or cloud-managed locations are not supported. Choose a local folder directly.";

// Refuses path when it or any folder above it cannot be examined or is a
// link, mount point or cloud placeholder. The path itself is tested first,
// then each folder above it up to the root, every level in its normal form
// (paths.h), so a trailing "/" or "." never hides a link; the first failing
// level decides, and at one level an unreadable path is reported before a
// link. A path that names nothing (paths.h) is unreadable. Fails with
// kLocationInaccessible or kLocationLinked.
Result<void> check_location(Platform& os, const std::string& path);
// As above; where a level cannot be examined, unreadable_kind receives the
// error kind of that failure (it may be the process's own shortage).
Result<void> check_location(Platform& os, const std::string& path, std::string_view& unreadable_kind);

// True when the metadata describes a link (a reparse point that names
// another place), which never counts as a folder even when it carries the
// directory attribute.
bool is_name_surrogate(const LinkMetadata& metadata);

// Nanoseconds since 1970 of a FILETIME: 0 for the epoch and anything
// earlier (every value with the top bit set), 2^64 - 1 once the value no
// longer fits.
uint64_t filetime_to_nanos(FileTime time);

// The space of the volume that holds path, or nothing when it cannot be read.
std::optional<DriveInfo> query_volume_space(Platform& os, const std::string& path);

}  // namespace heathmoor
