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

// True when `place` is among the first `count` places of the queue.
template <typename Queue>
bool among_first(const Queue& queue, typename Queue::const_iterator place, size_t count) {
  for (auto at = queue.begin(); at != queue.end() && count > 0; ++at, --count) {
    if (at == place) return true;
  }
  return false;
}

}  // namespace

std::string_view FolderReadAhead::ReadListing::name(size_t index) const {
  const uint32_t begin = index == 0 ? 0 : entries[index - 1].name_end;
  return std::string_view(names).substr(begin, entries[index].name_end - begin);
}

FolderReadAhead::FolderReadAhead(Platform& os, const std::atomic<bool>& cancel, unsigned threads)
    : os_(os), cancel_(cancel) {
  threads_.reserve(std::max(threads, 1u));
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { work(); });
}

FolderReadAhead::~FolderReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FolderReadAhead::offer(const std::vector<Folder*>& found) {
  if (found.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // The walk takes the last pushed first, and needs these before anything
    // that was waiting already.
    for (Folder* folder : found) {
      folder->state = Folder::State::waiting;
      folder->place = queue_.insert(queue_.begin(), folder);
    }
  }
  wake(found.size());
}

std::unique_ptr<FolderReadAhead::ReadListing> FolderReadAhead::take(Folder& folder) {
  std::unique_lock lock(mutex_);
  switch (folder.state) {
    case Folder::State::walks: return nullptr;
    case Folder::State::waiting:
      queue_.erase(folder.place);
      folder.state = Folder::State::walks;
      return nullptr;
    case Folder::State::reading:
    case Folder::State::read: break;
  }
  listing_read_.wait(lock, [&folder] { return folder.state == Folder::State::read; });
  folder.state = Folder::State::walks;
  const bool was_full = entries_ahead_ >= kMaxEntriesAhead;
  entries_ahead_ -= folder.listing->entries.size();
  const bool room_made = was_full && entries_ahead_ < kMaxEntriesAhead;
  lock.unlock();
  if (room_made) work_changed_.notify_all();
  if (folder.listing->failure) std::rethrow_exception(folder.listing->failure);
  return std::move(folder.listing);
}

void FolderReadAhead::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    auto next = queue_.end();
    work_changed_.wait(lock, [this, &next] {
      if (stopping_ || cancel_) return true;
      next = std::find_if(queue_.begin(), queue_.end(), [](const Folder* folder) { return folder != nullptr; });
      if (next == queue_.end()) return false;
      if (entries_ahead_ < kMaxEntriesAhead) return true;
      // The listings waiting may all be of folders that the walk needs only
      // later: the folders that a listing of its own found come before them.
      // Left unread, the walk would list its next folders itself, one after
      // the other, each finding more folders that come first, while the
      // threads sat idle behind a full bound.
      return entries_ahead_ < kMaxEntriesAheadOfWalk && among_first(queue_, next, threads_.size());
    });
    if (stopping_ || cancel_) return;
    Folder& folder = **next;
    const auto placeholder = next;  // keeps the folder's place for its subfolders
    *placeholder = nullptr;
    folder.state = Folder::State::reading;
    lock.unlock();

    std::unique_ptr<ReadListing> listing;
    try {
      listing = read(folder.path);
    } catch (...) {
      listing = std::make_unique<ReadListing>();
      listing->failure = std::current_exception();
    }

    lock.lock();
    // The walk lists the last subfolder first: in its order, they come
    // where the folder stood, before everything that waited behind it.
    for (auto subfolder = listing->subfolders.rbegin(); subfolder != listing->subfolders.rend(); ++subfolder) {
      (*subfolder)->state = Folder::State::waiting;
      (*subfolder)->place = queue_.insert(placeholder, subfolder->get());
    }
    queue_.erase(placeholder);
    entries_ahead_ += listing->entries.size();
    const size_t subfolders = listing->subfolders.size();
    folder.listing = std::move(listing);
    folder.state = Folder::State::read;
    listing_read_.notify_one();  // only the walk waits for listings
    // This thread reads the first of them itself, without waiting.
    if (subfolders > 1) wake(subfolders - 1);
  }
}

void FolderReadAhead::wake(size_t folders) {
  // Every waiting thread tests the same condition, so one woken for each
  // new folder is as good as all of them, without the herd.
  for (size_t i = 0; i < std::min(folders, threads_.size()); ++i) work_changed_.notify_one();
}

std::unique_ptr<FolderReadAhead::ReadListing> FolderReadAhead::read(const std::string& path) {
  auto read = std::make_unique<ReadListing>();
  FolderOpening opening = open_folder(os_, path);
  read->outcome = opening.outcome;
  read->error_kind = opening.error_kind;
  if (!opening.listing) return read;
  while (!cancel_) {
    if (read->entries.size() == kMaxEntriesAhead) {
      read->rest = std::move(opening.listing);
      break;
    }
    std::optional<OsResult<DirectoryEntry>> next = opening.listing->next();
    if (!next) break;
    if (!*next) {
      read->ended_by_error = true;
      break;
    }
    DirectoryEntry& found = **next;
    Entry entry;
    read->names += found.name;
    entry.name_end = static_cast<uint32_t>(read->names.size());
    if ((entry.has_metadata = found.metadata.has_value())) entry.metadata = *found.metadata;
    if ((entry.has_identity = found.identity.has_value())) entry.identity = *found.identity;
    if (entry.has_metadata && is_folder_to_list(entry.metadata)) {
      read->subfolders.push_back(std::make_unique<Folder>(join_path(path, found.name)));
    }
    read->entries.push_back(entry);
  }
  return read;
}

unsigned read_ahead_threads(Platform& os) {
  const unsigned count = os.processor_count();
  return count > 1 ? count - 1 : 0;
}

}  // namespace heathmoor
