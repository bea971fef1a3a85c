#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "testing/desktop_sandbox.h"

// A D-Bus session of the test's own, for the file-manager requests.
namespace heathmoor::testing {

// A program started by the test, whose standard output the test reads line
// by line; ended (SIGTERM) and collected when destroyed.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output, waiting up to a generous deadline; nothing
  // when none comes or the output ends.
  std::optional<std::string> read_line();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

// A dbus-daemon of the test's own that starts no services, named in
// DBUS_SESSION_BUS_ADDRESS while it lives.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  // False when the daemon did not come up; the test then fails.
  bool running() const { return address_.has_value(); }

 private:
  std::optional<ChildProcess> daemon_;
  std::optional<std::string> address_;
  std::optional<ScopedVariable> variable_;
};

// The test's file manager on that bus: owns org.freedesktop.FileManager1 and
// records every ShowItems call before it answers.
class FakeFileManager {
 public:
  FakeFileManager();
  // False when it did not get the name; the test then fails.
  bool ready() const { return ready_; }
  // The next call as "URI URI...|startup id".
  std::optional<std::string> next_call() { return service_.read_line(); }

 private:
  ChildProcess service_;
  bool ready_ = false;
};

}  // namespace heathmoor::testing
