/*
 * Holds the grants for built-in commands as named groups of command names, and answers whether a
 * name is granted by exact comparison against every group. default_permission_list builds the list
 * for the main window, and not_allowed_by_acl words the refusal for a command it lacks.
 */
#include "shell/permission_list.h"

#include <algorithm>

namespace heathmoor {

// Only the prefix is checked, so any name starting with "plugin:" counts as built in whether or
// not a group lists it; "plugin" without the colon does not.
bool is_builtin_command(std::string_view name) { return name.starts_with("plugin:"); }

// Takes the groups over; no member changes them afterwards, which is what lets grants be asked
// from any thread.
PermissionList::PermissionList(std::vector<PermissionGroup> groups) : groups_(std::move(groups)) {}

// A linear search over every command of every group that matches the whole name exactly, case
// included: "plugin:dialog|OPEN" or "plugin:dialog|open " is refused. The group names play no
// part, and a name listed twice is granted all the same.
bool PermissionList::grants(std::string_view command) const {
  return std::any_of(groups_.begin(), groups_.end(), [command](const PermissionGroup& group) {
    return std::find(group.commands.begin(), group.commands.end(), command) != group.commands.end();
  });
}

// The groups keep this order, which groups() returns. Every name is a string literal, so the
// string_views never dangle. The dialog group grants open and save only, so message, ask and
// confirm are refused.
PermissionList default_permission_list() {
  return PermissionList({
      {"application",
       {"plugin:app|version", "plugin:app|shell_version", "plugin:app|identifier", "plugin:app|package_type",
        "plugin:app|supports_multiple_windows", "plugin:app|register_listener", "plugin:app|remove_listener"}},
      {"events", {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"}},
      {"images",
       {"plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
        "plugin:image|size"}},
      {"menus",
       {"plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
        "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup",
        "plugin:menu|create_default", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
        "plugin:menu|text", "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled",
        "plugin:menu|set_accelerator", "plugin:menu|is_checked", "plugin:menu|set_checked",
        "plugin:menu|set_icon"}},
      {"paths",
       {"plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
        "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute"}},
      {"resources", {"plugin:resources|close"}},
      {"tray icon",
       {"plugin:tray|get_by_id", "plugin:tray|get_default", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
        "plugin:tray|set_icon_as_template", "plugin:tray|set_menu", "plugin:tray|set_title",
        "plugin:tray|set_tooltip", "plugin:tray|set_visible", "plugin:tray|set_show_menu_on_left_click",
        "plugin:tray|set_temp_dir_path"}},
      {"web view",
       {"plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
        "plugin:webview|internal_toggle_devtools"}},
      {"window",
       {"plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
        "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
        "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
        "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
        "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
        "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|is_always_on_top",
        "plugin:window|is_on_all_workspaces", "plugin:window|is_skip_taskbar", "plugin:window|title",
        "plugin:window|theme", "plugin:window|current_monitor", "plugin:window|primary_monitor",
        "plugin:window|monitor_from_point", "plugin:window|available_monitors", "plugin:window|cursor_position",
        "plugin:window|internal_toggle_maximize"}},
      {"folder-dialog plug-in", {"plugin:dialog|open", "plugin:dialog|save"}},
  });
}

// The name goes into the text as given, with no quoting or escaping.
std::string not_allowed_by_acl(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace heathmoor
