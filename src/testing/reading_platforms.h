#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

// Platforms for tests of what reads file contents: the real one with the
// reads of chosen files, or the start of threads, changed.
namespace heathmoor::testing {

enum class ReadFault {
  refuse,       // the open fails with "Permission denied (os error 13)"
  other_bytes,  // the real file is opened and checked, but reads give another file's bytes
  pause,        // the first read waits until release()
  hold,         // every read waits until step() lets it go, or release()
  exception,    // every read throws
};

// Breaks chosen opens of chosen files. Opens of a path are counted from 1 in
// the order they happen. It also counts the bytes that reads give, so that a
// test can hold reads at known points and compare a status with them.
class FaultyReads : public PlatformWrapper {
 public:
  explicit FaultyReads(Platform& inner = default_platform()) : PlatformWrapper(inner) {}

  // The fault for open number `open` of path; for refuse and hold, also
  // every later one. other_bytes reads the file at `other` instead, and may
  // be added beside another fault of the same open.
  void add(const std::string& path, int open, ReadFault fault, const std::string& other = "");
  // Runs `change` once, as another program writing the file would, right
  // after read number `read` (from 1) of open number `open` of path has
  // given its bytes.
  void change_after_read(const std::string& path, int open, int read, std::function<void()> change);
  // How often path has been opened so far.
  int opens(const std::string& path);

  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override;

  // Waits until `reads` reads are held by pauses at once; false after 30 s
  // without.
  bool wait_until_paused(int reads = 1);
  void release();
  // Files opened through this platform and not yet closed.
  int open_files();

  // Waits until a read of path is held by hold; false after 30 s without.
  bool wait_until_held(const std::string& path);
  // Lets the held read of path go, then waits until the thread that made it
  // is held again, in a read of any file, or no file of path is open any
  // more; false after 30 s without.
  bool step(const std::string& path);
  // Whether a file of path is open, and the bytes that reads have given
  // since it was opened.
  bool is_open(const std::string& path);
  uint64_t bytes_read(const std::string& path);

 private:
  class File;
  struct Rule {
    int open;
    ReadFault fault;
    std::string other;
  };
  struct Change {
    int open;
    int read;
    std::function<void()> change;
  };
  // What the open files of one path went through.
  struct Reads {
    int open = 0;                           // files of the path open now
    uint64_t bytes = 0;                     // given since the path was opened
    std::optional<std::thread::id> holder;  // the thread whose read is held
    int steps = 0;                          // held reads let go and not yet taken
  };
  void hold(const std::string& path);
  void count_read(const std::string& path, uint64_t bytes);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Rule>> rules_;
  std::map<std::string, std::vector<Change>> changes_;
  std::map<std::string, int> opens_;
  std::map<std::string, Reads> reads_;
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
