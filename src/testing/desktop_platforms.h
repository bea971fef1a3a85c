#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/platform.h"

// Platforms for tests of recycling and the file manager: the real one with
// one behaviour changed.
namespace heathmoor::testing {

enum class TrashFault {
  pause,      // the move waits until release(), then moves
  replace,    // once the last check passed, another file takes the entry's
              // name (the checked one goes to NAME.checked) before the rename
  swap,       // once the move is done, the entry's folder goes to FOLDER.before
              // and a link to swap_to()'s folder takes its place
  exception,  // the move throws
};

// Changes chosen moves to the trash, counted from 1 in the order they
// happen; every other move is real.
class FaultyTrash : public PlatformWrapper {
 public:
  explicit FaultyTrash(Platform& inner = default_platform()) : PlatformWrapper(inner) {}

  void add(int move, TrashFault fault);
  // Where the link of a swap leads.
  void swap_to(std::string folder);
  Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) override;

  // Waits until a move is held by a pause; false after 30 s without.
  bool wait_until_paused();
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, TrashFault> faults_;
  std::string swap_target_;
  int moves_ = 0;
  bool paused_ = false;
  bool released_ = false;
};

// Counts the opens of each file's contents from the last forget(), and
// refuses those of chosen files with "Permission denied (os error 13)".
class WatchedOpens : public PlatformWrapper {
 public:
  explicit WatchedOpens(Platform& inner = default_platform()) : PlatformWrapper(inner) {}

  void forget();
  void refuse(const std::string& path);
  int opens(const std::string& path);
  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override;

 private:
  std::mutex mutex_;
  std::map<std::string, int> opens_;
  std::set<std::string> refused_;
};

// Fails chosen volume queries, counted from 1 after fail_queries().
class FailingVolumes : public PlatformWrapper {
 public:
  explicit FailingVolumes(Platform& inner = default_platform()) : PlatformWrapper(inner) {}

  void fail_queries(std::set<int> queries);
  std::optional<VolumeSpace> volume_space(const std::string& path) override;

 private:
  std::mutex mutex_;
  std::set<int> failing_;
  int queries_ = 0;
};

// Lists the root of another mount as a plain folder, so that a scan enters
// it: how a test gets files of another file system into one scan.
class MountsAsFolders : public PlatformWrapper {
 public:
  explicit MountsAsFolders(Platform& inner = default_platform()) : PlatformWrapper(inner) {}
  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override;
};

// Throws from every request to the file manager.
class ThrowingFileManager : public PlatformWrapper {
 public:
  explicit ThrowingFileManager(Platform& inner = default_platform()) : PlatformWrapper(inner) {}
  Result<void> reveal_in_file_manager(const std::string& path) override;
};

}  // namespace heathmoor::testing
