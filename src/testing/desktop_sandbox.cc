/*
 * Builds the process-wide test home and reads back what it records. The constructor lays out
 * folders and writes an executable xdg-open script that appends its arguments to the file
 * "opened". It then points HOME, XDG_DATA_HOME, XDG_DATA_DIRS, the session bus address and PATH
 * into the tree. trashed_path and opened read the trash's info files and that record, and
 * wait_until_opened polls the record. ScopedVariable saves one environment variable, sets it for a
 * scope and puts it back.
 */
#include "testing/desktop_sandbox.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace heathmoor::testing {

DesktopSandbox::DesktopSandbox() {
  home_.folder("home");
  home_.folder("data");
  // The script appends all its arguments, joined by spaces, as one line to "opened", which
  // opened() splits back into calls; the chmod below makes it runnable through PATH.
  home_.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + home_.path("opened") + "'\n");
  ::chmod(home_.path("bin/xdg-open").c_str(), 0755);
  // The socket named here, inside the tree, is never created, so any connection to the session bus
  // fails.
  no_bus_ = "unix:path=" + home_.path("no-bus");
  ::setenv("HOME", home_.path("home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", home_.path("data").c_str(), 1);
  // No application database but the sandbox's own, which holds no handlers.
  home_.folder("share");
  ::setenv("XDG_DATA_DIRS", home_.path("share").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus_.c_str(), 1);
  // The sandbox's bin goes first and the caller's PATH is kept after it, so other tools still
  // resolve; with PATH unset, /usr/bin:/bin is used.
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (home_.path("bin") + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

std::string DesktopSandbox::trash_files() const { return home_.path("data/Trash/files"); }

std::string DesktopSandbox::trashed_path(std::string_view name) const {
  std::ifstream info(home_.path("data/Trash/info/" + std::string(name) + ".trashinfo"));
  std::string line;
  while (std::getline(info, line)) {
    // Gives the text after "Path=" of the first such line; a missing .trashinfo yields no lines
    // and so "".
    if (line.starts_with("Path=")) return line.substr(5);
  }
  return "";
}

std::vector<std::string> DesktopSandbox::opened() const {
  std::ifstream record(home_.path("opened"));
  std::vector<std::string> calls;
  // A record file that does not exist yet reads as no lines, meaning zero calls so far.
  for (std::string line; std::getline(record, line);) calls.push_back(line);
  return calls;
}

std::vector<std::string> DesktopSandbox::wait_until_opened(size_t calls) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> seen = opened();
  // Polls every 5 ms and returns whatever was seen at the deadline even if it is short, so the
  // caller must check the size.
  while (seen.size() < calls && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seen = opened();
  }
  return seen;
}

DesktopSandbox& desktop_sandbox() {
  // A function-local static, so it is built once, on the first call, and kept until the process
  // exits.
  static DesktopSandbox sandbox;
  return sandbox;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  // Telling unset apart from set-to-empty lets the destructor unset a variable that did not exist.
  if (const char* old = std::getenv(name)) {
    had_value_ = true;
    old_value_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
  if (had_value_) {
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace heathmoor::testing
