#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace heathmoor {

// What the walk needs to open a folder's listing, in the order it needs it:
// the listing, or why the folder is not listed.
struct FolderOpening {
  enum class Outcome { listed, relocated, unlistable };
  Outcome outcome = Outcome::listed;
  std::unique_ptr<DirectoryListing> listing;  // when listed
  std::string_view error_kind;                // when unlistable: the failure's error-kind text
};

// Opens the folder's listing when it still stands where it was found (no
// link or mount point on its path) and can be listed.
FolderOpening open_folder(Platform& os, const std::string& path);

// True for an entry that the walk lists in its turn: a folder that is not a
// link, mount point or cloud placeholder.
bool is_folder_to_list(const LinkMetadata& metadata);

// Lists folders on other threads before the walk comes to them, so that the
// walk on its one thread only adds what was already read.
//
// Contract with the walk:
// - A Folder is one folder still to be listed. Whoever holds its unique_ptr
//   owns it: the walk's stack, or the read listing of the folder above it
//   until the walk takes that listing. The read-ahead only points at folders
//   and never outlives them: it is destroyed (its threads joined) before the
//   walk's stack.
// - The walk offers the folders it found in a listing it read itself
//   (offer), and takes each folder's listing when its turn comes (take).
//   take answers the listing read ahead, waiting while a thread is reading
//   it; when no thread has begun it, nothing, and the folder is the walk's
//   to list as it always did. What a reading threw, take throws. So the walk sees every folder's entries in
//   the order of its own listing, and takes folders in its own order: ids,
//   sums and notes come out exactly as from a walk on one thread.
// - Threads read the folders in the order in which the walk will need them
//   (the walk's depth-first order as far as it is known), and stop reading
//   ahead while kMaxEntriesAhead entries wait to be taken, except for the
//   folders the walk needs next (the first of the queue, one per thread),
//   which are read while fewer than kMaxEntriesAheadOfWalk wait. A thread reads at
//   most kMaxEntriesAhead entries of one folder and leaves the rest of a
//   larger one, its listing still open, to the walk. So memory stays bounded
//   whatever the tree and however many threads read.
// - A read listing holds the subfolders it found as Folders, in listing
//   order, already handed to the threads; the walk moves them onto its stack
//   as it meets their entries.
// - Every thread reads the cancel flag before each folder and each entry and
//   stops when it is set.
class FolderReadAhead {
 public:
  struct Folder;

  // One entry as the listing measured it. The error texts are not kept: the
  // walk notes only that a measurement failed.
  struct Entry {
    uint32_t name_end = 0;  // end of the name in ReadListing::names
    bool has_metadata = false;
    bool has_identity = false;
    LinkMetadata metadata;
    FileIdentityInfo identity;
  };

  // A folder's listing read ahead, owned by the walk once taken.
  struct ReadListing {
    FolderOpening::Outcome outcome = FolderOpening::Outcome::listed;
    std::string_view error_kind;
    std::vector<Entry> entries;
    std::string names;           // the entries' names, one after the other
    bool ended_by_error = false;  // a read failed after the last entry
    // The folder's listing, open after the last entry read, when the folder
    // holds more than a thread reads of it: the walk lists the rest.
    std::unique_ptr<DirectoryListing> rest;
    std::vector<std::unique_ptr<Folder>> subfolders;  // listing order
    std::exception_ptr failure;  // what the reading threw; take throws it on the walk's thread

    std::string_view name(size_t index) const;
  };

  struct Folder {
    explicit Folder(std::string path) : path(std::move(path)) {}
    const std::string path;

   private:
    friend class FolderReadAhead;
    enum class State { walks, waiting, reading, read } state = State::walks;
    std::list<Folder*>::iterator place;  // in the queue, while waiting or reading
    std::unique_ptr<ReadListing> listing;
  };

  static constexpr size_t kMaxEntriesAhead = 4096;
  static constexpr size_t kMaxEntriesAheadOfWalk = 4 * kMaxEntriesAhead;

  // Starts `threads` threads (at least one).
  FolderReadAhead(Platform& os, const std::atomic<bool>& cancel, unsigned threads);
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // The folders found in a listing that the walk read itself, in the order
  // it pushed them. They are the next it will need, the last one first.
  void offer(const std::vector<Folder*>& found);

  // The folder's listing read ahead, or nothing when the walk is to list it.
  std::unique_ptr<ReadListing> take(Folder& folder);

 private:
  void work();
  // Wakes as many waiting threads as there are new folders to read.
  void wake(size_t folders);
  std::unique_ptr<ReadListing> read(const std::string& path);

  Platform& os_;
  const std::atomic<bool>& cancel_;
  std::mutex mutex_;
  std::condition_variable work_changed_;     // threads wait on it
  std::condition_variable listing_read_;     // the walk waits on it
  // Folders to read, in the walk's order; a null marks the place of a folder
  // being read, where the subfolders it finds will go.
  std::list<Folder*> queue_;
  size_t entries_ahead_ = 0;  // entries of read listings not yet taken
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// How many threads read ahead of a walk on this machine: none when the
// process may run on one processor only.
unsigned read_ahead_threads(Platform& os);

}  // namespace heathmoor
