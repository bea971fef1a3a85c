#include "scan/locations.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "platform/paths.h"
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

struct Browser {
  std::string_view label;
  std::string_view folder;  // below the cache home, joined as written
};
constexpr Browser kBrowsers[] = {
    {"Chrome", "google-chrome"},
    {"Edge", "microsoft-edge"},
    {"Brave", "BraveSoftware/Brave-Browser"},
};
constexpr std::string_view kCacheFolders[] = {"Cache", "Code Cache", "GPUCache"};
constexpr std::string_view kFirefoxProfiles = "mozilla/firefox";

constexpr std::size_t kUserDirsMaxBytes = 64 * 1024;

// A variable that names an absolute path; an unset, empty or relative value
// counts as not set, as the XDG base directory rules say.
std::optional<std::string> absolute_variable(Platform& os, const std::string& name) {
  std::optional<std::string> value = os.environment_variable(name);
  if (!value || !is_absolute_path(*value)) return std::nullopt;
  return value;
}

// Block devices that are no drive to reclaim space on: loop devices (disk
// images, snaps), optical discs and RAM disks.
bool is_left_out_device(std::string_view source) {
  for (std::string_view prefix : {"/dev/loop", "/dev/sr", "/dev/ram", "/dev/zram"}) {
    if (source.starts_with(prefix)) return true;
  }
  return false;
}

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
  OsResult<LinkMetadata> metadata = os.metadata(path);
  if (!metadata || !(metadata->attributes & kAttributeDirectory) || is_name_surrogate(*metadata)) return;
  if (!check_location(os, path)) return;
  targets.push_back(CleanupTarget{std::move(label), display_form(path), std::string(kind), std::string(explanation)});
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs, read as GLib reads it: the last
// line XDG_DOWNLOAD_DIR="$HOME/..." or ="/..." counts, its value ending at
// the line's last quotation mark. Nothing when the file or a readable line
// is missing; "" when the line names the home folder itself, which is how a
// user turns the folder off.
std::optional<std::string> user_download_dir(Platform& os, const std::optional<std::string>& home) {
  std::optional<std::string> config = absolute_variable(os, "XDG_CONFIG_HOME");
  if (!config && home) config = join_path(*home, ".config");
  if (!config) return std::nullopt;
  OsResult<std::string> contents = os.read_small_file(join_path(*config, "user-dirs.dirs"), kUserDirsMaxBytes);
  if (!contents) return std::nullopt;

  auto skip = [](std::string_view& text, std::string_view prefix) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
  };
  std::optional<std::string> found;
  std::string_view rest = *contents;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!skip(line, "XDG_DOWNLOAD_DIR") || !skip(line, "=") || !skip(line, "\"")) continue;
    const size_t closing = line.rfind('"');
    if (closing == std::string_view::npos) continue;
    std::string_view value = line.substr(0, closing);
    if (value.ends_with('/')) value.remove_suffix(1);
    if (value.starts_with("$HOME")) {
      value.remove_prefix(std::string_view("$HOME").size());
      if (!home || !(value.empty() || value.starts_with('/'))) continue;
      found = value.empty() ? std::string() : *home + std::string(value);
    } else if (value.starts_with('/')) {
      found = std::string(value);
    }
  }
  return found;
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
    if (!added && std::pair(mount.mount_point.size(), mount.mount_point) < std::pair(kept.size(), kept)) {
      place->second = mount.mount_point;
    }
  }
  std::vector<std::string> mount_points;
  for (const auto& [device, mount_point] : mount_point_of_device) mount_points.push_back(mount_point);
  std::sort(mount_points.begin(), mount_points.end());

  std::vector<DriveInfo> drives;
  for (const std::string& mount_point : mount_points) {
    if (std::optional<DriveInfo> drive = query_volume_space(os, mount_point)) drives.push_back(*drive);
  }
  return drives;
}

std::vector<CleanupTarget> cleanup_targets(Platform& os) {
  std::vector<CleanupTarget> targets;
  const std::optional<std::string> home = absolute_variable(os, "HOME");

  push_cleanup_target(os, targets, "User temporary files", absolute_variable(os, "TMPDIR").value_or("/tmp"),
                      "cleanup", kTemporaryExplanation);

  std::optional<std::string> cache_home = absolute_variable(os, "XDG_CACHE_HOME");
  if (!cache_home && home) cache_home = join_path(*home, ".cache");
  if (cache_home) {
    for (const Browser& browser : kBrowsers) {
      const std::string browser_folder = join_path(*cache_home, browser.folder);
      for (const std::string& profile : entry_names(os, browser_folder)) {
        if (!passes_profile_test(profile)) continue;
        const std::string profile_path = join_path(browser_folder, profile);
        for (std::string_view cache : kCacheFolders) {
          std::string label = std::string(browser.label) + std::string(kSeparator) + display_form(profile) +
                              std::string(kSeparator) + std::string(cache);
          push_cleanup_target(os, targets, std::move(label), join_path(profile_path, cache), "cleanup",
                              kChromiumExplanation);
        }
      }
    }
    const std::string firefox = join_path(*cache_home, kFirefoxProfiles);
    for (const std::string& profile : entry_names(os, firefox)) {
      push_cleanup_target(os, targets, "Firefox" + std::string(kSeparator) + display_form(profile),
                          join_path(join_path(firefox, profile), "cache2"), "cleanup", kFirefoxExplanation);
    }
  }

  std::optional<std::string> downloads = user_download_dir(os, home);
  if (!downloads && home) downloads = join_path(*home, "Downloads");
  if (downloads && !downloads->empty()) push_cleanup_target(os, targets, "Downloads", *downloads, "large", kDownloadsExplanation);
  return targets;
}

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
