#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

// Platforms for tests of what reads file contents: the real one with the
// reads of chosen files, or the start of threads, changed.
namespace heathmoor::testing {

enum class ReadFault {
  refuse,       // the open fails with "Permission denied (os error 13)"
  other_bytes,  // the real file is opened and checked, but reads give another file's bytes
  pause,        // the first read waits until release()
  exception,    // every read throws
};

// Breaks chosen opens of chosen files. Opens of a path are counted from 1 in
// the order they happen.
class FaultyReads : public PlatformWrapper {
 public:
  explicit FaultyReads(Platform& inner = default_platform()) : PlatformWrapper(inner) {}

  // The fault for open number `open` of path; for refuse, also every later one.
  // other_bytes reads the file at `other` instead.
  void add(const std::string& path, int open, ReadFault fault, const std::string& other = "");

  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override;

  // Waits until `reads` reads are held by pauses at once; false after 30 s
  // without.
  bool wait_until_paused(int reads = 1);
  void release();
  // Files opened through this platform and not yet closed.
  int open_files();

 private:
  class File;
  struct Rule {
    int open;
    ReadFault fault;
    std::string other;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Rule>> rules_;
  std::map<std::string, int> opens_;
  int open_files_ = 0;
  int paused_ = 0;  // reads held by a pause
  bool released_ = false;
};

// Holds or refuses the next thread start after hold_next() or refuse_next();
// every other thread starts as usual. A held thread runs once release() is
// called, which must happen before this platform is destroyed.
class GatedThreads : public PlatformWrapper {
 public:
  explicit GatedThreads(Platform& inner = default_platform()) : PlatformWrapper(inner) {}

  void hold_next();
  void refuse_next();
  void release();

  Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) override;

 private:
  enum class Gate { open, hold, refuse };
  std::mutex mutex_;
  std::condition_variable changed_;
  Gate next_ = Gate::open;
  bool released_ = false;
};

}  // namespace heathmoor::testing
