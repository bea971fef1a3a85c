/*
 * Platform wrappers that inject faults for tests, each forwarding to PlatformWrapper unless a test
 * asked for a fault. FaultyTrash numbers its moves from 1 and can pause one, throw, put another
 * file in place after the last check, or swap the folder for a symlink afterwards. WatchedOpens
 * counts opens per path and refuses chosen paths; FailingVolumes fails chosen volume_space
 * queries; MountsAsFolders lists mount points as plain folders; ThrowingFileManager throws. Each
 * keeps its counters under its own mutex.
 */
#include "testing/desktop_platforms.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "testing/platforms.h"

namespace heathmoor::testing {

namespace fs = std::filesystem;

void FaultyTrash::add(int move, TrashFault fault) {
  std::lock_guard lock(mutex_);
  // A second fault for the same move number replaces the first.
  faults_[move] = fault;
}

void FaultyTrash::swap_to(std::string folder) {
  std::lock_guard lock(mutex_);
  swap_target_ = std::move(folder);
}

Result<void> FaultyTrash::move_to_trash(const std::string& path, const TrashCheck& last_check) {
  std::optional<TrashFault> fault;
  std::string swap_target;
  {
    std::unique_lock lock(mutex_);
    // Every move is numbered, with or without a fault, starting at 1.
    if (auto found = faults_.find(++moves_); found != faults_.end()) fault = found->second;
    swap_target = swap_target_;
    if (fault == TrashFault::pause) {
      paused_ = true;
      changed_.notify_all();
      // Holds this move until release. released_ is never cleared, so once released, later pauses
      // pass straight through.
      changed_.wait(lock, [this] { return released_; });
    }
  }
  // Thrown after the lock has been dropped.
  if (fault == TrashFault::exception) throw std::runtime_error("the trash failed in the test");
  if (fault == TrashFault::replace) {
    // Once the platform's own check passes, the checked file is renamed aside and a different file
    // is put at its path, so the move meets a file the check never saw.
    auto replacing = [&](const LinkMetadata& metadata, const FileIdentity& identity) -> Result<void> {
      Result<void> checked = last_check(metadata, identity);
      if (checked) {
        fs::rename(path, path + ".checked");
        std::ofstream(path) << "another file";
      }
      return checked;
    };
    return PlatformWrapper::move_to_trash(path, replacing);
  }
  Result<void> moved = PlatformWrapper::move_to_trash(path, last_check);
  // Done after the move, whatever it answered: the folder is renamed aside and a symlink to the
  // target takes its name.
  if (fault == TrashFault::swap) {
    const fs::path folder = fs::path(path).parent_path();
    fs::rename(folder, folder.string() + ".before");
    fs::create_directory_symlink(swap_target, folder);
  }
  return moved;
}

bool FaultyTrash::wait_until_paused() {
  std::unique_lock lock(mutex_);
  // False when no move has paused within 30 seconds.
  return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return paused_; });
}

void FaultyTrash::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void WatchedOpens::forget() {
  std::lock_guard lock(mutex_);
  opens_.clear();
}

void WatchedOpens::refuse(const std::string& path) {
  std::lock_guard lock(mutex_);
  refused_.insert(path);
}

int WatchedOpens::opens(const std::string& path) {
  std::lock_guard lock(mutex_);
  // An unseen path gets a zero entry and answers 0.
  return opens_[path];
}

OsResult<std::unique_ptr<OpenFile>> WatchedOpens::open_file(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the refusal check, so refused opens count too.
    ++opens_[path];
    if (refused_.contains(path)) return OsError{"Permission denied (os error 13)", "permission denied"};
  }
  return PlatformWrapper::open_file(path);
}

void FailingVolumes::fail_queries(std::set<int> queries) {
  std::lock_guard lock(mutex_);
  failing_ = std::move(queries);
  // Restarts the numbering, so the numbers in queries count from the next query, starting at 1.
  queries_ = 0;
}

std::optional<VolumeSpace> FailingVolumes::volume_space(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (failing_.contains(++queries_)) return std::nullopt;
  }
  return PlatformWrapper::volume_space(path);
}

OsResult<std::unique_ptr<DirectoryListing>> MountsAsFolders::list_directory(const std::string& path) {
  auto listing = PlatformWrapper::list_directory(path);
  if (!listing) return listing;
  std::vector<OsResult<DirectoryEntry>> entries;
  while (auto next = (*listing)->next()) {
    // Entries that failed or have no metadata pass unchanged; only a mount point loses its reparse
    // attribute and tag.
    if (*next && (*next)->metadata && (*next)->metadata->reparse_tag == kReparseTagMountPoint) {
      (*next)->metadata->attributes &= ~kAttributeReparsePoint;
      (*next)->metadata->reparse_tag = 0;
    }
    entries.push_back(std::move(*next));
  }
  // The whole listing is read here and replayed from memory; an error opening it is answered
  // unchanged above.
  return std::unique_ptr<DirectoryListing>(std::make_unique<ListedEntries>(std::move(entries)));
}

Result<void> ThrowingFileManager::reveal_in_file_manager(const std::string&) {
  // Throws instead of answering an error, to test how the caller copes with an exception.
  throw std::runtime_error("the file manager request failed in the test");
}

}  // namespace heathmoor::testing
