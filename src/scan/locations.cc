/*
 * Builds two lists: drives worth scanning, one per block device, and clean-up targets below this
 * system's clean-up places. Drives come from the mounted file systems; they are filtered,
 * de-duplicated by device, sorted by mount point and measured. Targets follow a fixed order:
 * temporary files, each Chromium-based browser's profile caches, Firefox's profile caches, then
 * Downloads. Each target is checked to be a folder reachable without links before it is added.
 * Both record types have to_json forms.
 */
#include "scan/locations.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "scan/cleanup_places.h"
#include "scan/location.h"

namespace heathmoor {
namespace {

constexpr std::string_view kSeparator = " \u00B7 ";
constexpr std::string_view kTemporaryExplanation =
    "Review files not modified for at least seven days. Active files may be skipped.";
constexpr std::string_view kChromiumExplanation =
    "Cached assets only. History, cookies, passwords, and sessions are outside this location. Close the "
    "browser before cleanup.";
constexpr std::string_view kFirefoxExplanation = "Firefox disk cache only. Close Firefox before cleanup.";
constexpr std::string_view kDownloadsExplanation = "Large and old files to review. Age does not mean unused.";

// These are tried in this order below each profile; a missing one is dropped by
// push_cleanup_target.
constexpr std::string_view kCacheFolders[] = {"Cache", "Code Cache", "GPUCache"};

// Block devices that are no drive to reclaim space on: loop devices (disk
// images, snaps), optical discs and RAM disks.
bool is_left_out_device(std::string_view source) {
  for (std::string_view prefix : {"/dev/loop", "/dev/sr", "/dev/ram", "/dev/zram"}) {
    if (source.starts_with(prefix)) return true;
  }
  return false;
}

// The space after "Profile" is part of the test, so "Guest Profile" and "System Profile" are left
// out.
bool passes_profile_test(std::string_view name) { return name == "Default" || name.starts_with("Profile "); }

// The native names of a folder's entries in listing order; nothing when it
// cannot be opened, and a listing error ends the list.
std::vector<std::string> entry_names(Platform& os, const std::string& folder) {
  std::vector<std::string> names;
  OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(folder);
  if (!listing) return names;
  while (std::optional<OsResult<DirectoryEntry>> entry = (*listing)->next()) {
    if (!*entry) break;
    names.push_back((*entry)->name);
  }
  return names;
}

void push_cleanup_target(Platform& os, std::vector<CleanupTarget>& targets, std::string label,
                         const std::string& path, std::string_view kind, std::string_view explanation) {
  // A missing path, a non-folder and a name surrogate are dropped first; only then does
  // check_location walk every level above.
  OsResult<LinkMetadata> metadata = os.metadata(path);
  if (!metadata || !(metadata->attributes & kAttributeDirectory) || is_name_surrogate(*metadata)) return;
  if (!check_location(os, path)) return;
  targets.push_back(CleanupTarget{std::move(label), display_form(path), std::string(kind), std::string(explanation)});
}

}  // namespace

std::vector<DriveInfo> list_drives(Platform& os) {
  // A device mounted more than once (bind mounts, subvolumes) is listed at
  // its shortest mount point.
  std::map<uint64_t, std::string> mount_point_of_device;
  for (const MountedFileSystem& mount : os.mounted_file_systems()) {
    if (!mount.block_device || mount.pseudo || mount.network || is_left_out_device(mount.source)) continue;
    auto [place, added] = mount_point_of_device.emplace(*mount.block_device, mount.mount_point);
    const std::string& kept = place->second;
    // The shorter mount point wins, and at equal length the lexically smaller one, so the choice
    // never depends on mount order. For example, /home and /mnt/x on one device keep /home (5
    // characters against 6).
    if (!added && std::pair(mount.mount_point.size(), mount.mount_point) < std::pair(kept.size(), kept)) {
      place->second = mount.mount_point;
    }
  }
  std::vector<std::string> mount_points;
  for (const auto& [device, mount_point] : mount_point_of_device) mount_points.push_back(mount_point);
  // The map is ordered by device number, so the mount points are sorted again to list the drives
  // by path.
  std::sort(mount_points.begin(), mount_points.end());

  std::vector<DriveInfo> drives;
  for (const std::string& mount_point : mount_points) {
    // A drive whose space cannot be read is left out.
    if (std::optional<DriveInfo> drive = query_volume_space(os, mount_point)) drives.push_back(*drive);
  }
  return drives;
}

std::vector<CleanupTarget> cleanup_targets(Platform& os) {
  std::vector<CleanupTarget> targets;
  // Each place that could not be told is skipped; the others still produce their targets.
  const CleanupPlaces places = cleanup_places(os);
  if (places.temporary) {
    push_cleanup_target(os, targets, "User temporary files", *places.temporary, "cleanup", kTemporaryExplanation);
  }
  if (places.browsers_base) {
    for (const Browser& browser : places.browsers) {
      const std::string browser_folder = join_path(*places.browsers_base, browser.folder);
      // Profiles come in listing order, unsorted, and a missing browser folder lists nothing.
      for (const std::string& profile : entry_names(os, browser_folder)) {
        if (!passes_profile_test(profile)) continue;
        const std::string profile_path = join_path(browser_folder, profile);
        for (std::string_view cache : kCacheFolders) {
          // For example, "Chrome · Profile 3 · Cache".
          std::string label = std::string(browser.label) + std::string(kSeparator) + display_form(profile) +
                              std::string(kSeparator) + std::string(cache);
          push_cleanup_target(os, targets, std::move(label), join_path(profile_path, cache), "cleanup",
                              kChromiumExplanation);
        }
      }
    }
  }
  if (places.firefox_profiles) {
    // Every Firefox profile entry is tried, with no name test; only those holding a cache2 folder
    // become targets.
    for (const std::string& profile : entry_names(os, *places.firefox_profiles)) {
      push_cleanup_target(os, targets, "Firefox" + std::string(kSeparator) + display_form(profile),
                          join_path(join_path(*places.firefox_profiles, profile), "cache2"), "cleanup",
                          kFirefoxExplanation);
    }
  }
  // An empty path means the user turned the folder off, so it is skipped rather than joined to
  // nothing.
  if (places.downloads && !places.downloads->empty()) {
    push_cleanup_target(os, targets, "Downloads", *places.downloads, "large", kDownloadsExplanation);
  }
  return targets;
}

// Delegates to the overload for an optional drive, which here always holds a value.
Json to_json(const DriveInfo& drive) { return to_json(std::optional<DriveInfo>(drive)); }

Json to_json(const CleanupTarget& target) {
  Json json = Json::object();
  json["label"] = target.label;
  json["path"] = target.path;
  json["kind"] = target.kind;
  json["explanation"] = target.explanation;
  return json;
}

}  // namespace heathmoor
