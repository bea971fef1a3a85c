/*
 * Finds the clean-up places on Windows from two environment variables. LOCALAPPDATA yields the
 * temporary folder, the browsers' base and Firefox's profile folder, and USERPROFILE yields the
 * Downloads folder.
 */
#include "scan/cleanup_places.h"

#include "platform/paths.h"

namespace heathmoor {
namespace {

// Below LOCALAPPDATA, written with forward slashes and joined as written.
constexpr Browser kBrowsers[] = {
    {"Chrome", "Google/Chrome/User Data"},
    {"Edge", "Microsoft/Edge/User Data"},
    {"Brave", "BraveSoftware/Brave-Browser/User Data"},
};

}  // namespace

CleanupPlaces cleanup_places(Platform& os) {
  CleanupPlaces places;
  // Without LOCALAPPDATA, temporary, browsers_base and firefox_profiles stay empty and browsers
  // stays an empty span, so cleanup_targets skips them all.
  if (const std::optional<std::string> local = os.environment_variable("LOCALAPPDATA")) {
    places.temporary = join_path(*local, "Temp");
    places.browsers_base = *local;
    places.browsers = kBrowsers;
    // The relative part keeps its forward slashes; join_path adds only the separator between the
    // two parts.
    places.firefox_profiles = join_path(*local, "Mozilla/Firefox/Profiles");
  }
  if (const std::optional<std::string> profile = os.environment_variable("USERPROFILE")) {
    places.downloads = join_path(*profile, "Downloads");
  }
  return places;
}

}  // namespace heathmoor
