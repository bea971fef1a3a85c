#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shell/content_policy.h"
#include "shell/embedded_files.h"
#include "shell/permission_list.h"

namespace heathmoor {

struct PackageInfo {
  std::string_view product_name;  // also the window title
  std::string_view version;
  std::string_view description;
  std::string_view short_name;  // the program file and package
  std::string_view authors;
  std::string_view identifier;  // reverse-domain application id
};

struct Rgba {
  uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

struct WindowSettings {
  std::string_view label;
  std::string_view start_path;  // below the page scheme's origin
  std::string_view title;
  int width = 0, height = 0;  // inner size, logical pixels
  int min_width = 0, min_height = 0;
  Rgba background;  // what shows until the page paints
};

// Raw RGBA, 8 bits a channel, rows top to bottom.
struct WindowIcon {
  int width = 0, height = 0;
  std::span<const uint8_t> rgba;
};

// Everything the shell is built from; read-only once prepared, so it is
// shared between threads without locks.
struct ShellConfiguration {
  PackageInfo package;
  WindowSettings window;
  std::vector<PolicyDirective> policy;
  PermissionList permissions;
  WindowIcon icon;
  const EmbeddedFileTable* files = nullptr;
};

// The compiled-in configuration around the given embedded file table. May
// throw std::bad_alloc.
ShellConfiguration prepare_configuration(const EmbeddedFileTable& files);

// The leaf mark on its dark green square, 32 x 32: generated from the logo
// when the program is built.
std::span<const uint8_t> window_icon_rgba();

}  // namespace heathmoor
