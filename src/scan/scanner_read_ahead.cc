#include "scan/scanner_read_ahead.h"

#include <algorithm>

namespace heathmoor {
namespace {

// Spare listings kept for each reader, and the most entries a kept one has
// room for. The listings waiting for the walk rise and fall by thousands,
// and every one that finds no room among the spares is freed and another
// allocated later: with 4 spares per thread, two thirds of the listings of
// a tree of a million entries were new, with 32 a third. No reading holds
// more than kEntriesPerReading entries; room that a listing's growth left
// beyond that would be held for nothing.
constexpr size_t kSpareListingsPerReader = 32;
constexpr size_t kMaxSpareEntries = FolderReadAhead::kEntriesPerReading;

}  // namespace

FolderReadAhead::FolderReadAhead(Platform& os, const std::atomic<bool>& cancel, unsigned threads,
                                 OpenListingBudget* budget)
    : os_(os), cancel_(cancel), budget_(budget) {
  queue_.before = queue_.after = &queue_;
  // Every room is made before the first thread starts: nothing that can
  // throw comes after it. With fewer threads than asked for, the walk's
  // spares are those after the last thread's.
  spare_listings_.resize(threads + 1);
  for (auto& spares : spare_listings_) spares.reserve(kSpareListingsPerReader);
  threads_.reserve(threads);
  for (unsigned reader = 0; reader < threads; ++reader) {
    std::optional<std::thread> thread = os.start_thread([this, reader] { work(reader); });
    if (!thread) break;
    // The threads count one another under the lock.
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(*thread));
  }
}

FolderReadAhead::~FolderReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FolderReadAhead::stop_reading_ahead() {
  std::unique_lock lock(mutex_);
  reading_stopped_ = true;
  listing_read_.wait(lock, [this] { return readings_ == 0; });
}

void FolderReadAhead::read_here(Folder& folder, ReadListing& read) {
  read.reader = walk_reader();
  // The folder stands first in the queue while it is read, so that the rest
  // split off it and the subfolders it finds go where the walk needs them:
  // before everything that waited already.
  std::unique_lock lock(mutex_, std::defer_lock);
  acquire(lock);
  folder.state = Folder::State::reading;
  insert_before(*queue_.after, folder);
  const size_t piece = entries_per_reading();
  lock.unlock();
  try {
    read_folder(os_, folder, cancel_, read, [this, &folder](Folder& rest) { offer_rest(folder, rest); }, piece,
                budget_);
  } catch (...) {
    acquire(lock);
    keep_offered_rest(folder, read);
    leave_queue(folder);
    folder.state = Folder::State::walks;
    throw;
  }
  acquire(lock);
  WakeUps wake_ups;
  wake_ups.threads = threads_to_wake(queue_found(folder, read));
  leave_queue(folder);
  folder.state = Folder::State::walks;
  lock.unlock();
  send(wake_ups);
}

std::unique_ptr<FolderReadAhead::ReadListing> FolderReadAhead::take(Folder& folder) {
  // Most listings are read before the walk comes to them. Once published,
  // a folder is the walk's alone: taking it needs no lock, which the walk
  // would otherwise take for every folder of the disk, against the threads.
  if (folder.state.load(std::memory_order_acquire) != Folder::State::read && !wait_for_listing(folder)) {
    return nullptr;
  }
  folder.state.store(Folder::State::walks, std::memory_order_relaxed);
  if (folder.failure) std::rethrow_exception(folder.failure);
  const size_t entries = folder.listing->entries.size();
  const size_t ahead = entries_ahead_.fetch_sub(entries, std::memory_order_relaxed);
  if (ahead >= kMaxEntriesAhead && ahead - entries < kMaxEntriesAhead) {
    // A thread that saw no room may be on its way to wait: once it holds
    // the lock, or waits, the room is seen or the call reaches it.
    { std::lock_guard lock(mutex_); }
    work_changed_.notify_all();
  }
  return std::move(folder.listing);
}

bool FolderReadAhead::wait_for_listing(Folder& folder) {
  std::unique_lock lock(mutex_, std::defer_lock);
  acquire(lock);
  switch (folder.state.load(std::memory_order_relaxed)) {
    case Folder::State::walks: return false;
    case Folder::State::waiting:
      leave_queue(folder);
      folder.state.store(Folder::State::walks, std::memory_order_relaxed);
      return false;
    case Folder::State::reading:
    case Folder::State::read: break;
  }
  // Rather than sit idle while a thread reads the folder, the walk reads
  // the next folder waiting, as a thread would.
  awaited_ = &folder;
  WakeUps owed;
  while (folder.state.load(std::memory_order_relaxed) != Folder::State::read) {
    if (Folder* next = stopping_ || cancel_ ? nullptr : next_to_read()) {
      owed = read_and_publish(lock, *next, owed, walk_reader());
    } else if (owed.walk || owed.threads > 0) {
      lock.unlock();
      send(owed);
      acquire(lock);
    } else {
      listing_read_.wait(lock);
    }
  }
  awaited_ = nullptr;
  lock.unlock();
  send(owed);
  return true;
}

void FolderReadAhead::give_back(std::vector<std::unique_ptr<ReadListing>>& listings) {
  for (auto& listing : listings) {
    if (listing->entries.capacity() > kMaxSpareEntries) {
      listing.reset();
    } else {
      listing->clear();
    }
  }
  std::erase(listings, nullptr);
  {
    // Each goes back to the reader that read into it last: its memory lies
    // in that thread's heap, and likely in its processor's cache.
    std::lock_guard lock(mutex_);
    for (auto& listing : listings) {
      std::vector<std::unique_ptr<ReadListing>>& spares = spare_listings_[listing->reader];
      if (spares.size() < kSpareListingsPerReader) spares.push_back(std::move(listing));
    }
  }
  listings.clear();  // those that found no room
}

FolderReadAhead::Folder* FolderReadAhead::next_to_read() {
  Folder* next = reading_stopped_ ? &queue_ : first_waiting_;
  if (next == &queue_) return nullptr;
  const size_t ahead = entries_ahead_.load(std::memory_order_relaxed);
  if (ahead < kMaxEntriesAhead) return next;
  // The listings waiting may all be of folders that the walk needs only
  // later: the folders that a listing of its own found come before them.
  // Left unread, the walk would list its next folders itself, one after
  // the other, each finding more folders that come first, while the
  // threads sat idle behind a full bound.
  if (ahead < kMaxEntriesAheadOfWalk && among_first(*next, threads_.size())) return next;
  return nullptr;
}

void FolderReadAhead::work(size_t reader) {
  WakeUps owed;
  std::unique_lock lock(mutex_, std::defer_lock);
  acquire(lock);
  while (true) {
    Folder* next = nullptr;
    const auto can_go_on = [this, &next] { return stopping_ || cancel_ || (next = next_to_read()) != nullptr; };
    if (!can_go_on()) {
      lock.unlock();
      send(owed);
      acquire(lock);
      work_changed_.wait(lock, can_go_on);
    }
    if (stopping_ || cancel_) {
      lock.unlock();
      send(owed);
      return;
    }
    owed = read_and_publish(lock, *next, owed, reader);
  }
}

FolderReadAhead::WakeUps FolderReadAhead::read_and_publish(std::unique_lock<std::mutex>& lock, Folder& folder,
                                                           WakeUps& owed, size_t reader) {
  // The folder keeps its place in the queue for its subfolders.
  start_reading(folder);
  ++readings_;
  const size_t piece = entries_per_reading();
  std::unique_ptr<ReadListing> listing;
  if (std::vector<std::unique_ptr<ReadListing>>& spares = spare_listings_[reader]; !spares.empty()) {
    listing = std::move(spares.back());
    spares.pop_back();
  }
  lock.unlock();
  send(owed);

  // What the reading threw goes to the walk with the folder: publishing it
  // allocates nothing, so a thread short of memory still publishes.
  std::exception_ptr failure;
  try {
    if (!listing) listing = std::make_unique<ReadListing>();
    read_folder(os_, folder, cancel_, *listing, [this, &folder](Folder& rest) { offer_rest(folder, rest); }, piece,
                budget_);
  } catch (...) {
    failure = std::current_exception();
  }

  acquire(lock);
  size_t folders_found = 0;
  if (failure) {
    if (listing) {
      keep_offered_rest(folder, *listing);
      listing->clear();
      if (std::vector<std::unique_ptr<ReadListing>>& spares = spare_listings_[reader];
          spares.size() < kSpareListingsPerReader) {
        listing->reader = reader;
        spares.push_back(std::move(listing));  // into room reserved for it
      }
      listing.reset();
    }
    folder.failure = failure;
  } else {
    listing->reader = reader;
    folders_found = queue_found(folder, *listing);
    entries_ahead_.fetch_add(listing->entries.size(), std::memory_order_relaxed);
  }
  leave_queue(folder);
  folder.listing = std::move(listing);
  --readings_;
  // Publishes the listing to a walk that takes it without the lock.
  folder.state.store(Folder::State::read, std::memory_order_release);
  WakeUps wake_ups;
  wake_ups.walk = awaited_ == &folder || (reading_stopped_ && readings_ == 0);
  // The thread that read the folder reads the first subfolder itself.
  if (folders_found > 1) wake_ups.threads = threads_to_wake(folders_found - 1);
  return wake_ups;
}

size_t FolderReadAhead::entries_per_reading() const {
  return first_waiting_ != &queue_ ? kEntriesPerReading : kEntriesPerIdleReading;
}

void FolderReadAhead::offer_rest(Folder& folder, Folder& rest) {
  std::unique_lock lock(mutex_, std::defer_lock);
  acquire(lock);
  queue_waiting(folder, rest);
  WakeUps wake_ups;
  wake_ups.threads = threads_to_wake(1);
  lock.unlock();
  send(wake_ups);
}

void FolderReadAhead::keep_offered_rest(Folder& folder, ReadListing& read) {
  if (read.rest && read.rest->state != Folder::State::walks) folder.kept_rest = std::move(read.rest);
}

void FolderReadAhead::acquire(std::unique_lock<std::mutex>& lock) {
  for (int attempt = 0; attempt < kAttemptsBeforeSleeping; ++attempt) {
    if (lock.try_lock()) return;
  }
  lock.lock();
}

void FolderReadAhead::send(WakeUps& wake_ups) {
  if (wake_ups.walk) listing_read_.notify_one();
  for (; wake_ups.threads > 0; --wake_ups.threads) work_changed_.notify_one();
  wake_ups.walk = false;
}

size_t FolderReadAhead::threads_to_wake(size_t folders) {
  // Every waiting thread tests the same condition, so one woken for each
  // new folder is as good as all of them, without the herd.
  return next_to_read() != nullptr ? std::min(folders, threads_.size()) : 0;
}

}  // namespace heathmoor
