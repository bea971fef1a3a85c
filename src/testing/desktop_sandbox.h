#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_tree.h"

// The desktop that the trash and file-manager tests meet, instead of the
// user's own.
namespace heathmoor::testing {

// A home of the tests' own, made once per process and kept until it ends:
// HOME and XDG_DATA_HOME point into it, so that the trash is its
// data/Trash, on the file system of every TempTree; XDG_DATA_DIRS names an
// empty folder, so the application database has no handlers; a stand-in xdg-open
// comes first on PATH and records each call; DBUS_SESSION_BUS_ADDRESS names
// a bus that does not exist. GIO reads these once, so every test that may
// reach the trash or the desktop calls desktop_sandbox() before anything
// else.
class DesktopSandbox {
 public:
  DesktopSandbox();

  // The trash's folder of moved files and the Path= line of the .trashinfo
  // of the entry `name` there, or "" without one.
  std::string trash_files() const;
  std::string trashed_path(std::string_view name) const;
  // The arguments of each call of xdg-open so far, one line per call.
  std::vector<std::string> opened() const;
  // Waits up to a generous deadline until xdg-open was called `calls` times.
  std::vector<std::string> wait_until_opened(size_t calls) const;
  const std::string& no_bus_address() const { return no_bus_; }

 private:
  TempTree home_;
  std::string no_bus_;
};

DesktopSandbox& desktop_sandbox();

// Sets an environment variable for the scope; restores the earlier value,
// or its absence, at the end. Only while no other thread reads the
// environment.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace heathmoor::testing
