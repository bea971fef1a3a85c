#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

// Where this system keeps what the suggested clean-up locations are made
// of: one file per system (cleanup_places_posix.cc, _windows.cc).
namespace heathmoor {

struct Browser {
  std::string_view label;
  std::string_view folder;  // below the browsers' base, joined as written
};

struct CleanupPlaces {
  std::optional<std::string> temporary;  // the user's temporary folder
  std::optional<std::string> browsers_base;
  std::span<const Browser> browsers;  // Chromium-based, in the order shown
  std::optional<std::string> firefox_profiles;  // the folder of Firefox's profile folders
  std::optional<std::string> downloads;
};

// Read from the environment (and, on Linux, the user's folder settings);
// a place that cannot be told is nothing.
CleanupPlaces cleanup_places(Platform& os);

}  // namespace heathmoor
