/*
 * Checks default_permission_list: its groups in order with their sizes, 90 distinct built-in names
 * in all, that only open and save of the dialog plug-in pass among near misses, the refusal text,
 * and that the program's own command names are never taken for built-ins.
 */
#include "shell/permission_list.h"

#include <set>

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(PermissionList, GrantsNinetyBuiltInsByGroup) {
  PermissionList list = default_permission_list();
  const std::pair<std::string_view, std::size_t> expected[] = {
      {"application", 7}, {"events", 4}, {"images", 5}, {"menus", 20}, {"paths", 8},
      {"resources", 1}, {"tray icon", 11}, {"web view", 4}, {"window", 28}, {"folder-dialog plug-in", 2},
  };
  // ASSERT rather than EXPECT, so the index below never runs past the groups.
  ASSERT_EQ(list.groups().size(), std::size(expected));
  std::set<std::string_view> distinct;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const PermissionGroup& group = list.groups()[i];
    EXPECT_EQ(group.name, expected[i].first);
    EXPECT_EQ(group.commands.size(), expected[i].second) << group.name;
    for (std::string_view command : group.commands) {
      EXPECT_TRUE(is_builtin_command(command)) << command;
      distinct.insert(command);
    }
  }
  // The sizes above sum to 7+4+5+20+8+1+11+4+28+2 = 90, so a name repeated across groups would
  // leave this count below 90.
  EXPECT_EQ(distinct.size(), 90u);
}

TEST(PermissionList, OnlyTheFolderDialogsOfTheDialogPluginAreGranted) {
  PermissionList list = default_permission_list();
  EXPECT_TRUE(list.grants("plugin:dialog|open"));
  EXPECT_TRUE(list.grants("plugin:dialog|save"));
  for (std::string_view refused : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm",
                                   "plugin:shell|open", "plugin:dialog|OPEN", "plugin:dialog|open "}) {
    EXPECT_FALSE(list.grants(refused)) << refused;
  }
  EXPECT_EQ(not_allowed_by_acl("plugin:dialog|message"), "Command plugin:dialog|message not allowed by ACL");
}

TEST(PermissionList, TheProgramsOwnCommandsAreNeverBuiltIns) {
  for (std::string_view command :
       {"start_scan", "scan_status", "cancel_scan", "list_drives", "cleanup_targets", "get_view", "get_item",
        "start_comparison", "comparison_status", "cancel_comparison", "recycle_items", "reveal_item",
        "open_recycle_bin"}) {
    EXPECT_FALSE(is_builtin_command(command)) << command;
  }
}

}  // namespace
}  // namespace heathmoor
