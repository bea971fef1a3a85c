/*
 * Starts helper programs with their standard output on a pipe and reads that output line by line
 * against a deadline. PrivateSessionBus spawns dbus-daemon, takes the first line it prints as the
 * bus address and, only when one arrived, sets DBUS_SESSION_BUS_ADDRESS through a ScopedVariable.
 * FakeFileManager spawns the fake service and counts it ready only when its first line is exactly
 * "ready". Members are destroyed in reverse order, so variable_ goes before daemon_ is terminated.
 */
#include "testing/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace heathmoor::testing {
namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  int channel[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the copy made onto descriptor 1 by dup2 does
  // not carry the flag, so only standard output reaches the child.
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  const int failure = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(channel[1]);
  // The parent's write end is closed first, so read returns 0 once the child exits instead of
  // waiting out the deadline.
  output_ = channel[0];
  if (failure != 0) {
    pid_ = -1;
    ::close(output_);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
}

ChildProcess::~ChildProcess() {
  ::close(output_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<std::string> ChildProcess::read_line() {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (true) {
    // pending_ keeps bytes past the last returned line, so one read that delivers several lines
    // serves them over successive calls.
    if (size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline spans the whole call: a poll timeout or interruption loops back here and ends
    // the call once the time is used up.
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{output_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    // A partial last line without a newline stays in pending_ and is never returned.
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

PrivateSessionBus::PrivateSessionBus() {
  // --nofork keeps the spawned pid the daemon's own, so the destructor's SIGTERM reaches it;
  // --print-address=1 writes the address to the pipe.
  daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" HEATHMOOR_BUS_CONFIGURATION,
                                           "--nofork", "--print-address=1"});
  address_ = daemon_->read_line();
  if (address_) variable_.emplace("DBUS_SESSION_BUS_ADDRESS", *address_);
}

FakeFileManager::FakeFileManager() : service_({HEATHMOOR_FAKE_FILE_MANAGER}) {
  // A missing line (nullopt) compares unequal to "ready", so a timeout or an early exit leaves
  // ready_ false.
  ready_ = service_.read_line() == "ready";
}

}  // namespace heathmoor::testing
