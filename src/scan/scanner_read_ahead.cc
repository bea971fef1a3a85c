#include "scan/scanner_read_ahead.h"

#include <algorithm>

#include "platform/paths.h"
#include "scan/location.h"

namespace heathmoor {

FolderOpening open_folder(Platform& os, const std::string& path) {
  FolderOpening opening;
  if ((opening.listing = os.list_directory_without_links(path))) return opening;
  if (!check_location(os, path)) {
    opening.outcome = FolderOpening::Outcome::relocated;
    return opening;
  }
  OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(path);
  if (!listing) {
    opening.outcome = FolderOpening::Outcome::unlistable;
    opening.error_kind = listing.error().kind;
    return opening;
  }
  opening.listing = std::move(*listing);
  return opening;
}

bool is_folder_to_list(const LinkMetadata& metadata) {
  return (metadata.attributes & kAttributeDirectory) && !(metadata.attributes & kLinkAttributes);
}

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

std::string_view FolderReadAhead::ReadListing::name(size_t index) const {
  const uint32_t begin = index == 0 ? 0 : entries[index - 1].name_end;
  return std::string_view(names).substr(begin, entries[index].name_end - begin);
}

void FolderReadAhead::ReadListing::clear() {
  outcome = FolderOpening::Outcome::listed;
  error_kind = {};
  entries.clear();
  names.clear();
  ended_by_error = false;
  rest.reset();
  subfolders.clear();
  failure = nullptr;
}

FolderReadAhead::FolderReadAhead(Platform& os, const std::atomic<bool>& cancel, unsigned threads)
    : os_(os), cancel_(cancel) {
  queue_.before = queue_.after = &queue_;
  const unsigned count = std::max(threads, 1u);
  spare_listings_.resize(count + 1);  // the walk's last
  threads_.reserve(count);
  for (unsigned reader = 0; reader < count; ++reader) threads_.emplace_back([this, reader] { work(reader); });
}

FolderReadAhead::~FolderReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FolderReadAhead::insert_before(Folder& place, Folder& folder) {
  folder.before = place.before;
  folder.after = &place;
  place.before->after = &folder;
  place.before = &folder;
}

void FolderReadAhead::queue_waiting(Folder& place, Folder& folder) {
  folder.state = Folder::State::waiting;
  if (!waits_before(place)) first_waiting_ = &folder;
  insert_before(place, folder);
}

void FolderReadAhead::start_reading(Folder& folder) {
  if (&folder == first_waiting_) first_waiting_ = waiting_after(folder);
  folder.state = Folder::State::reading;
}

FolderReadAhead::Folder* FolderReadAhead::waiting_after(const Folder& folder) const {
  Folder* at = folder.after;
  while (at != &queue_ && at->state != Folder::State::waiting) at = at->after;
  return at;
}

bool FolderReadAhead::waits_before(const Folder& place) const {
  const Folder* at = place.before;
  while (at != &queue_ && at->state != Folder::State::waiting) at = at->before;
  return at != &queue_;
}

void FolderReadAhead::leave_queue(Folder& folder) {
  if (&folder == first_waiting_) first_waiting_ = waiting_after(folder);
  folder.before->after = folder.after;
  folder.after->before = folder.before;
  folder.before = folder.after = nullptr;
}

bool FolderReadAhead::among_first(const Folder& folder, size_t count) const {
  for (const Folder* at = queue_.after; at != &queue_ && count > 0; at = at->after, --count) {
    if (at == &folder) return true;
  }
  return false;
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
    read_folder(os_, folder, cancel_, read, [this, &folder](Folder& rest) { offer_rest(folder, rest); }, piece);
  } catch (...) {
    acquire(lock);
    keep_offered_rest(read);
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
  const size_t entries = folder.listing->entries.size();
  const size_t ahead = entries_ahead_.fetch_sub(entries, std::memory_order_relaxed);
  if (ahead >= kMaxEntriesAhead && ahead - entries < kMaxEntriesAhead) {
    // A thread that saw no room may be on its way to wait: once it holds
    // the lock, or waits, the room is seen or the call reaches it.
    { std::lock_guard lock(mutex_); }
    work_changed_.notify_all();
  }
  if (folder.listing->failure) std::rethrow_exception(folder.listing->failure);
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
  Folder* next = first_waiting_;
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
  const size_t piece = entries_per_reading();
  std::unique_ptr<ReadListing> listing;
  if (std::vector<std::unique_ptr<ReadListing>>& spares = spare_listings_[reader]; !spares.empty()) {
    listing = std::move(spares.back());
    spares.pop_back();
  }
  lock.unlock();
  send(owed);

  std::exception_ptr failure;
  try {
    if (!listing) listing = std::make_unique<ReadListing>();
    read_folder(os_, folder, cancel_, *listing, [this, &folder](Folder& rest) { offer_rest(folder, rest); }, piece);
  } catch (...) {
    if (!listing) listing = std::make_unique<ReadListing>();
    failure = std::current_exception();
  }

  listing->reader = reader;
  acquire(lock);
  if (failure) {
    keep_offered_rest(*listing);
    listing->clear();
    listing->failure = failure;
  }
  const size_t folders_found = queue_found(folder, *listing);
  leave_queue(folder);
  entries_ahead_.fetch_add(listing->entries.size(), std::memory_order_relaxed);
  folder.listing = std::move(listing);
  // Publishes the listing to a walk that takes it without the lock.
  folder.state.store(Folder::State::read, std::memory_order_release);
  WakeUps wake_ups;
  wake_ups.walk = awaited_ == &folder;
  // The thread that read the folder reads the first subfolder itself.
  if (folders_found > 1) wake_ups.threads = threads_to_wake(folders_found - 1);
  return wake_ups;
}

size_t FolderReadAhead::queue_found(Folder& folder, ReadListing& read) {
  // The walk lists the folder's rest first, then the last subfolder first:
  // in its order, they come where the folder stood, before everything that
  // waited behind it. A rest split off before the reading measured its
  // entries is queued already.
  size_t folders_found = 0;
  if (read.rest && read.rest->state == Folder::State::walks) {
    queue_waiting(folder, *read.rest);
    ++folders_found;
  }
  // After this reading's subfolders come those that the folder's earlier
  // pieces held back for it.
  Held found;
  for (auto subfolder = read.subfolders.rbegin(); subfolder != read.subfolders.rend(); ++subfolder) {
    found.append(**subfolder);
  }
  found.append(std::exchange(folder.held, {}));
  // The subfolders of the folder's later pieces come before all of these:
  // held back until the first piece not yet read is, they are read in the
  // walk's order. Read now, they would stand first only until the later
  // pieces' were queued before them, and the listings of folders that the
  // walk needs last would fill the bound. A piece read already holds its
  // listing, and so its own rest, until the walk takes it, after this one.
  Folder* later = read.rest.get();
  while (later && later->state == Folder::State::read) later = later->listing->rest.get();
  if (later) {
    later->held.append(found);
    return folders_found;
  }
  for (Folder* at = found.first; at != nullptr;) {
    Folder* next = at->after;
    queue_waiting(folder, *at);
    at = next;
    ++folders_found;
  }
  return folders_found;
}

size_t FolderReadAhead::entries_per_reading() const {
  return first_waiting_ != &queue_ ? kEntriesPerReading : kEntriesPerIdleReading;
}

void FolderReadAhead::Held::append(Folder& folder) {
  folder.before = last;
  folder.after = nullptr;
  (last ? last->after : first) = &folder;
  last = &folder;
}

void FolderReadAhead::Held::append(Held more) {
  if (!more.first) return;
  more.first->before = last;
  (last ? last->after : first) = more.first;
  last = more.last;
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

void FolderReadAhead::keep_offered_rest(ReadListing& read) {
  if (read.rest && read.rest->state != Folder::State::walks) kept_rests_.push_back(std::move(read.rest));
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

void FolderReadAhead::read_folder(Platform& os, Folder& folder, const std::atomic<bool>& cancel,
                                  ReadListing& read, const RestOffer& offer_rest, size_t split_after) {
  read.clear();
  if (folder.open_listing) {
    read_on(std::move(folder.open_listing), folder.path, cancel, read, offer_rest, split_after);
    return;
  }
  FolderOpening opening = open_folder(os, folder.path);
  read.outcome = opening.outcome;
  read.error_kind = opening.error_kind;
  if (opening.listing) read_on(std::move(opening.listing), folder.path, cancel, read, offer_rest, split_after);
}

std::unique_ptr<FolderReadAhead::Folder> FolderReadAhead::spare_folder(ReadListing& read, std::string_view path,
                                                                      std::string_view name) {
  if (read.spare_folders.empty()) {
    return std::make_unique<Folder>(name.empty() ? std::string(path) : join_path(path, name));
  }
  std::unique_ptr<Folder> folder = std::move(read.spare_folders.back());
  read.spare_folders.pop_back();
  if (name.empty()) {
    folder->path.assign(path);
  } else {
    join_path_into(folder->path, path, name);
  }
  return folder;
}

void FolderReadAhead::read_on(std::unique_ptr<DirectoryListing> listing, const std::string& path,
                              const std::atomic<bool>& cancel, ReadListing& read, const RestOffer& offer_rest,
                              size_t split_after) {
  if (offer_rest) {
    ListingSplit split = listing->split_after(split_after);
    if (split.rest) {
      read.rest = spare_folder(read, path);
      read.rest->open_listing = std::move(split.rest);
      offer_rest(*read.rest);
    }
    // Room for the whole reading at once, not grown step by step, each step
    // copying what was read so far.
    read.entries.reserve(split.entries);
    read.names.reserve(split.name_bytes);
  }
  DirectoryEntry found;  // one for the whole reading, its name's room reused
  while (!cancel) {
    if (!read.rest && read.entries.size() == kEntriesPerReading) {
      read.rest = spare_folder(read, path);
      read.rest->open_listing = std::move(listing);
      return;
    }
    OsResult<bool> next = listing->next_into(found);
    if (!next) {
      read.ended_by_error = true;
      return;
    }
    if (!*next) return;
    Entry entry;
    read.names += found.name;
    entry.name_end = static_cast<uint32_t>(read.names.size());
    if ((entry.has_metadata = found.metadata.has_value())) entry.metadata = *found.metadata;
    if ((entry.has_identity = found.identity.has_value())) entry.identity = *found.identity;
    if (entry.has_metadata && is_folder_to_list(entry.metadata)) {
      read.subfolders.push_back(spare_folder(read, path, found.name));
    }
    read.entries.push_back(entry);
  }
}

unsigned read_ahead_threads(Platform& os) {
  const unsigned count = os.processor_count();
  return count > 1 ? count - 1 : 0;
}

}  // namespace heathmoor
