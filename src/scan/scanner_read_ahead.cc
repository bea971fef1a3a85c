#include "scan/scanner_read_ahead.h"

#include <algorithm>

#include "platform/paths.h"
#include "scan/location.h"

namespace heathmoor {

FolderOpening open_folder(Platform& os, const std::string& path) {
  FolderOpening opening;
  if ((opening.listing = os.list_directory_without_links(path))) return opening;
  std::string_view unreadable_kind;
  if (!check_location(os, path, unreadable_kind)) {
    opening.outcome = unreadable_kind == kTooManyOpenFiles ? FolderOpening::Outcome::short_of_descriptors
                                                          : FolderOpening::Outcome::relocated;
    return opening;
  }
  OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(path);
  if (!listing) {
    opening.outcome = listing.error().kind == kTooManyOpenFiles ? FolderOpening::Outcome::short_of_descriptors
                                                                : FolderOpening::Outcome::unlistable;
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

// A rest's listing, which gives its share of the budget back once closed.
class OpenListingBudget::HeldListing : public DirectoryListing {
 public:
  HeldListing(std::unique_ptr<DirectoryListing> inner, std::atomic<std::ptrdiff_t>& left)
      : inner_(std::move(inner)), left_(left) {}
  ~HeldListing() override { left_.fetch_add(1, std::memory_order_relaxed); }
  std::optional<OsResult<DirectoryEntry>> next() override { return inner_->next(); }
  OsResult<bool> next_into(DirectoryEntry& entry) override { return inner_->next_into(entry); }
  ListingSplit split_after(size_t count) override { return inner_->split_after(count); }

 private:
  std::unique_ptr<DirectoryListing> inner_;
  std::atomic<std::ptrdiff_t>& left_;
};

bool OpenListingBudget::take() {
  if (left_.fetch_sub(1, std::memory_order_relaxed) > 0) return true;
  left_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

std::unique_ptr<DirectoryListing> OpenListingBudget::held(std::unique_ptr<DirectoryListing> listing) {
  try {
    return std::make_unique<HeldListing>(std::move(listing), left_);
  } catch (...) {
    give_back();
    throw;
  }
}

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
  // listing, and so its own rest, until the walk takes it, after this one;
  // one whose reading failed holds none, and the walk ends at it.
  Folder* later = read.rest.get();
  while (later && later->state == Folder::State::read && !later->failure) later = later->listing->rest.get();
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

void FolderReadAhead::read_folder(Platform& os, Folder& folder, const std::atomic<bool>& cancel,
                                  ReadListing& read, const RestOffer& offer_rest, size_t split_after,
                                  OpenListingBudget* budget) {
  read.clear();
  if (folder.open_listing) {
    read_on(std::move(folder.open_listing), true, folder.path, cancel, read, offer_rest, split_after, budget);
    return;
  }
  FolderOpening opening = open_folder(os, folder.path);
  read.outcome = opening.outcome;
  read.error_kind = opening.error_kind;
  if (opening.listing) {
    read_on(std::move(opening.listing), false, folder.path, cancel, read, offer_rest, split_after, budget);
  }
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

void FolderReadAhead::read_on(std::unique_ptr<DirectoryListing> listing, bool held, const std::string& path,
                              const std::atomic<bool>& cancel, ReadListing& read, const RestOffer& offer_rest,
                              size_t split_after, OpenListingBudget* budget) {
  // A rest keeps the folder open after this reading, within the budget; a
  // reading that finds no share left reads the folder to its end. A split
  // rest shares the folder's descriptor, but takes a share of its own,
  // which errs on the safe side.
  if (offer_rest && (!budget || budget->take())) {
    ListingSplit split = listing->split_after(split_after);
    if (split.rest) {
      if (budget) split.rest = budget->held(std::move(split.rest));
      read.rest = spare_folder(read, path);
      read.rest->open_listing = std::move(split.rest);
      offer_rest(*read.rest);
    } else if (budget) {
      budget->give_back();
    }
    // Room for the whole reading at once, not grown step by step, each step
    // copying what was read so far.
    read.entries.reserve(split.entries);
    read.names.reserve(split.name_bytes);
  }
  DirectoryEntry found;  // one for the whole reading, its name's room reused
  while (!cancel) {
    if (!read.rest && read.entries.size() == kEntriesPerReading && (!budget || held || budget->take())) {
      if (budget && !held) listing = budget->held(std::move(listing));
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
