#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "scan/folder_opening.h"
#include "scan/open_listing_budget.h"

namespace heathmoor {

// Lists folders on other threads before the walk comes to them, so that the
// walk on its one thread only adds what was already read, a listing at a
// time.
//
// Contract with the walk:
// - A Folder is one folder still to be listed. Whoever holds its unique_ptr
//   owns it: the walk's stack, or the read listing of the folder above it
//   until the walk takes that listing (or, after a cancel, the walk's list
//   of folders left unwalked). The read-ahead only points at folders and
//   never outlives them: it is destroyed (its threads joined) before the
//   walk's stack and that list.
// - The walk takes each folder's listing when its turn comes (take). take
//   answers the listing read ahead, waiting while a thread is reading it
//   (and reading the next folder waiting meanwhile, as a thread would);
//   when no thread has begun it, nothing, and the folder is the walk's to
//   read itself (read_here), which queues the subfolders it finds for the
//   threads. What a reading threw, take throws. So the walk sees every
//   folder's entries in the order of its own listing, and takes folders in
//   its own order: ids, sums and notes come out exactly as from a walk on
//   one thread.
// - Threads read the folders in the order in which the walk will need them
//   (the walk's depth-first order as far as it is known), and stop reading
//   ahead while kMaxEntriesAhead entries wait to be taken, except for the
//   folders the walk needs next (the first of the queue, one per thread),
//   which are read while fewer than kMaxEntriesAheadOfWalk wait. A reading
//   takes at most kEntriesPerReading entries of one folder; the rest of a
//   larger one, its listing still open, becomes a folder of its own (the
//   listing's `rest`), which the walk needs right after it and the threads
//   read on as they read folders. Where the listing can be split
//   (DirectoryListing::split_after), the rest is queued before the reading
//   measures its entries, so that the threads measure the pieces of a large
//   folder side by side. The subfolders of a piece are queued once the
//   folder's later pieces are read, as theirs come first in the walk's
//   order. So memory stays bounded whatever the tree and however many
//   threads read.
// - A read listing holds the subfolders it found as Folders, in listing
//   order, handed to the threads (or held back for them, above); the walk
//   moves them onto its stack as it meets their entries.
// - The walk hands the listings and folders that it is done with back
//   (give_back), for the threads to read into again.
// - Every thread reads the cancel flag before each folder and each entry and
//   stops when it is set.
class FolderReadAhead {
 public:
  struct Folder;

 private:
  // Folders kept out of the queue, in the order they will stand in it,
  // linked through their places for the queue.
  struct Held {
    Folder* first = nullptr;
    Folder* last = nullptr;
    void append(Folder& folder);
    void append(Held more);
  };

 public:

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
    // The rest of a folder that holds more than one reading takes of it:
    // the same folder, its listing open after the last entry read.
    std::unique_ptr<Folder> rest;
    std::vector<std::unique_ptr<Folder>> subfolders;  // listing order
    std::exception_ptr failure;  // what the reading threw; take throws it on the walk's thread
    // Folders that the walk is done with, for the subfolders of the next
    // reading into this listing: a folder that one thread allocates and the
    // walk frees would cost a lock of that thread's heap.
    std::vector<std::unique_ptr<Folder>> spare_folders;
    size_t reader = 0;  // who read into it last, and keeps it when it is spare

    std::string_view name(size_t index) const;
    // Empties it for another reading; its buffers keep their room, and its
    // spare folders stay.
    void clear();
  };

  struct Folder {
    explicit Folder(std::string path) : path(std::move(path)) {}
    std::string path;  // rewritten only while the folder is spare

   private:
    friend class FolderReadAhead;
    enum class State { walks, waiting, reading, read };
    // Changed under the lock, but for the walk's, which takes a folder
    // once it is read: then the folder is the walk's alone.
    std::atomic<State> state = State::walks;
    // Its neighbours in the queue, while waiting or reading: the queue
    // needs no memory of its own, so nothing is allocated under its lock.
    Folder* before = nullptr;
    Folder* after = nullptr;
    std::unique_ptr<ReadListing> listing;
    std::unique_ptr<DirectoryListing> open_listing;  // where the reading of a folder's rest goes on
    // For a folder's rest: the subfolders that its earlier pieces found,
    // queued once its own are.
    Held held;
    // What its reading threw, in place of a listing: take throws it.
    std::exception_ptr failure;
    // The rest split off before its reading failed, once queued: a thread
    // may be reading it until the read-ahead stops, and the folder outlives
    // the read-ahead.
    std::unique_ptr<Folder> kept_rest;
  };

  // A piece is read by one thread, and the walk, once it reaches a piece
  // being read, waits for all of it while the bound holds everyone else
  // back: with 4,096 entries a piece, waits of 5-10 ms added up to 60 ms
  // of a scan of a million entries.
  static constexpr size_t kEntriesPerReading = 1024;
  // A split listing's piece while no other folder waits to be read.
  static constexpr size_t kEntriesPerIdleReading = 256;
  static constexpr size_t kMaxEntriesAhead = 16384;
  static constexpr size_t kMaxEntriesAheadOfWalk = 2 * kMaxEntriesAhead;

  // Starts up to `threads` threads, as many as the system gives (threads()
  // says how many: perhaps none). Rests of large folders are held open
  // within `budget`, which outlives every folder read; without one, as many
  // as the bounds above allow.
  FolderReadAhead(Platform& os, const std::atomic<bool>& cancel, unsigned threads,
                  OpenListingBudget* budget = nullptr);
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  size_t threads() const { return threads_.size(); }

  // Stops the threads from reading further folders, and returns once none
  // is reading one: their folders are closed. The walk reads every folder
  // not yet read itself from then on. For a walk short of descriptors.
  void stop_reading_ahead();

  // Reads a folder that take left to the walk, on the walk's thread, and
  // queues its rest and subfolders for the threads: they are the next the
  // walk will need.
  void read_here(Folder& folder, ReadListing& read);

  // The folder's listing read ahead, or nothing when the walk is to read it.
  std::unique_ptr<ReadListing> take(Folder& folder);
  // Listings that the walk has added, handed back (and emptied) for the
  // threads to read into again: memory that one thread allocates and
  // another frees costs a lock of the allocating thread's heap, for every
  // buffer of every folder.
  void give_back(std::vector<std::unique_ptr<ReadListing>>& listings);

  // Called with the rest of a folder as soon as a reading has split it off,
  // before the reading measures its own entries.
  using RestOffer = std::function<void(Folder& rest)>;

  // Reads the folder's first entries, or for a folder's rest its next
  // ones, into `read`, on the calling thread; with offer_rest, splits the
  // rest off after split_after entries first, where the listing can.
  // Rests are held open within budget, where there is one; a reading that
  // finds none left reads its folder to the end.
  static void read_folder(Platform& os, Folder& folder, const std::atomic<bool>& cancel, ReadListing& read,
                          const RestOffer& offer_rest = nullptr, size_t split_after = kEntriesPerReading,
                          OpenListingBudget* budget = nullptr);

 private:
  // What publishing a listing owes others, sent once the lock is released
  // (a thread woken under it would only wait for the lock): the walk, when
  // it waits for that listing (and for one at a time: woken for every
  // listing read, it would pay a wake-up for each folder of the disk), and
  // a thread for each further subfolder found, while one may be read (a
  // thread woken while the bound holds them all back would only wait
  // again, and every wake-up costs a system call).
  struct WakeUps {
    bool walk = false;
    size_t threads = 0;
  };

  // take's wait for a folder that the walk does not find read: false when
  // nobody has begun it, and the walk is to read it itself.
  bool wait_for_listing(Folder& folder);
  // Threads are readers 0 to n - 1, the walk reader n.
  size_t walk_reader() const { return threads_.size(); }
  void work(size_t reader);
  // Reads folder, which next_to_read answered, with the lock released
  // (sending what was owed meanwhile), into one of reader's spare listings,
  // and publishes the listing; answers what the publishing owes.
  WakeUps read_and_publish(std::unique_lock<std::mutex>& lock, Folder& folder, WakeUps& owed, size_t reader);
  void send(WakeUps& wake_ups);
  // Takes the lock, trying a while before sleeping on it: it is held for
  // a microsecond or two, and a thread that sleeps on it is woken by a
  // system call and sleeps by another, for a lock taken for every folder of
  // the disk. Woken, it runs only tens of microseconds later on a virtual
  // machine: with 100 attempts, a tree of 100,000 empty folders took 12%
  // longer, with 500 3%. 2,000 attempts take a few microseconds alone, and
  // longer while other threads try too.
  static void acquire(std::unique_lock<std::mutex>& lock);
  static constexpr int kAttemptsBeforeSleeping = 2000;
  // `held`: the listing is a rest's, held within the budget already.
  static void read_on(std::unique_ptr<DirectoryListing> listing, bool held, const std::string& path,
                      const std::atomic<bool>& cancel, ReadListing& read, const RestOffer& offer_rest,
                      size_t split_after, OpenListingBudget* budget);
  // Queues the rest of the folder being read, and subfolders of its
  // reading, where the folder stands; answers how many it queued.
  size_t queue_found(Folder& folder, ReadListing& read);
  // How many entries a reading of the folder just taken measures before it
  // splits the rest off: fewer while no other folder waits, as during the
  // root's reading, so that the threads share a large folder instead of
  // sitting idle while one reads it. Called under the lock.
  size_t entries_per_reading() const;
  // Queues the rest split off the folder being read, right before it.
  void offer_rest(Folder& folder, Folder& rest);
  // Keeps the rest of the folder's failed reading when it was queued
  // already: a thread may be reading it until the read-ahead stops.
  static void keep_offered_rest(Folder& folder, ReadListing& read);
  // A folder for path joined with name (path itself without a name): one of
  // the listing's spare folders where it has one.
  static std::unique_ptr<Folder> spare_folder(ReadListing& read, std::string_view path, std::string_view name = {});
  void insert_before(Folder& place, Folder& folder);
  // Queues folder to be read, before place (a folder being read).
  void queue_waiting(Folder& place, Folder& folder);
  // Marks a folder that waits in the queue as being read.
  void start_reading(Folder& folder);
  void leave_queue(Folder& folder);
  // The first folder waiting after folder, or the queue's end.
  Folder* waiting_after(const Folder& folder) const;
  // True when a folder waits somewhere before place.
  bool waits_before(const Folder& place) const;
  // True when folder is among the first `count` places of the queue.
  bool among_first(const Folder& folder, size_t count) const;
  // The first folder of the queue that a thread may read now, or nothing.
  Folder* next_to_read();
  // How many waiting threads to wake for `folders` new folders: one for
  // each, none when none may be read now.
  size_t threads_to_wake(size_t folders);

  Platform& os_;
  const std::atomic<bool>& cancel_;
  std::mutex mutex_;
  std::condition_variable work_changed_;     // threads wait on it
  std::condition_variable listing_read_;     // the walk waits on it
  // Folders to read, in the walk's order, after this one (which stands for
  // no folder). A folder being read keeps its place, where the subfolders it
  // finds will go.
  Folder queue_{""};
  // The first folder of the queue that waits, or queue_ when none does:
  // the threads take the first of the queue, so the folders they read
  // gather at its head, and finding the first waiting there anew, a cache
  // miss for each folder being read, held the lock for most of its time.
  Folder* first_waiting_ = &queue_;
  std::vector<std::vector<std::unique_ptr<ReadListing>>> spare_listings_;  // by reader
  // Entries of read listings not yet taken: added under the lock, taken
  // off by the walk without it.
  std::atomic<size_t> entries_ahead_ = 0;
  Folder* awaited_ = nullptr;  // the folder whose listing the walk waits for
  OpenListingBudget* const budget_;
  bool stopping_ = false;
  bool reading_stopped_ = false;  // see stop_reading_ahead
  size_t readings_ = 0;           // folders that threads are reading

  std::vector<std::thread> threads_;
};

}  // namespace heathmoor
