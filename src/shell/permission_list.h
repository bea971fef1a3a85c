#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace heathmoor {

// The shell's own built-in commands are named "plugin:GROUP|COMMAND"; every
// other name is the program's and is never looked up in the permission list.
bool is_builtin_command(std::string_view name);

// One command group of the shell and the commands of it that are granted.
struct PermissionGroup {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// Which built-in commands the page of window "main" may call. Read-only once
// built, so any thread may ask.
class PermissionList {
 public:
  explicit PermissionList(std::vector<PermissionGroup> groups);

  bool grants(std::string_view command) const;
  std::span<const PermissionGroup> groups() const { return groups_; }

 private:
  std::vector<PermissionGroup> groups_;
};

// The grants of window "main": the shell's default sets of its core groups
// and the open and save commands of the dialog plug-in, 90 in all.
PermissionList default_permission_list();

// The refusal of a built-in command that the list does not grant:
// "Command NAME not allowed by ACL".
std::string not_allowed_by_acl(std::string_view name);

}  // namespace heathmoor
