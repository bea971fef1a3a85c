#include "scan/cleanup_places.h"

#include <algorithm>

#include "platform/paths.h"

namespace heathmoor {
namespace {

constexpr Browser kBrowsers[] = {
    {"Chrome", "google-chrome"},
    {"Edge", "microsoft-edge"},
    {"Brave", "BraveSoftware/Brave-Browser"},
};
constexpr std::string_view kFirefoxProfiles = "mozilla/firefox";

constexpr std::size_t kUserDirsMaxBytes = 64 * 1024;

// A variable that names an absolute path; an unset, empty or relative value
// counts as not set, as the XDG base directory rules say.
std::optional<std::string> absolute_variable(Platform& os, const std::string& name) {
  std::optional<std::string> value = os.environment_variable(name);
  if (!value || !is_absolute_path(*value)) return std::nullopt;
  return value;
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

// The XDG base directories in place of Windows' LOCALAPPDATA and USERPROFILE.
CleanupPlaces cleanup_places(Platform& os) {
  CleanupPlaces places;
  const std::optional<std::string> home = absolute_variable(os, "HOME");
  places.temporary = absolute_variable(os, "TMPDIR").value_or("/tmp");
  places.browsers_base = absolute_variable(os, "XDG_CACHE_HOME");
  if (!places.browsers_base && home) places.browsers_base = join_path(*home, ".cache");
  places.browsers = kBrowsers;
  if (places.browsers_base) places.firefox_profiles = join_path(*places.browsers_base, kFirefoxProfiles);
  places.downloads = user_download_dir(os, home);
  if (!places.downloads && home) places.downloads = join_path(*home, "Downloads");
  return places;
}

}  // namespace heathmoor
