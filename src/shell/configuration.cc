/*
 * Builds the shell's compiled-in configuration in one call. Product name and version come from
 * package macros. The policy, permission list and icon pixels come from their own builders, and
 * the embedded file table is wrapped around them.
 */
#include "shell/configuration.h"

#include "base/package_names.h"

namespace heathmoor {

// The configuration keeps a pointer to files, so the table must outlive the returned value. The
// icon's 32 x 32 size must match window_icon_rgba(), which holds 32 * 32 * 4 = 4096 bytes, the
// size the test asserts.
ShellConfiguration prepare_configuration(const EmbeddedFileTable& files) {
  return ShellConfiguration{
      .package = {.product_name = HEATHMOOR_PRODUCT_NAME,
                  .version = HEATHMOOR_VERSION_TEXT,
                  .description = "A local, visual disk space explorer",
                  .short_name = "heathmoor",
                  .authors = "",
                  .identifier = "com.copperwick.heathmoor"},
      .window = {.label = "main",
                 .start_path = "/index.html",
                 .title = HEATHMOOR_PRODUCT_NAME,
                 .width = 1440,
                 .height = 920,
                 .min_width = 880,
                 .min_height = 640,
                 .background = {21, 39, 31, 255}},
      .policy = default_content_policy(),
      .permissions = default_permission_list(),
      .icon = {.width = 32, .height = 32, .rgba = window_icon_rgba()},
      .files = &files,
  };
}

}  // namespace heathmoor
