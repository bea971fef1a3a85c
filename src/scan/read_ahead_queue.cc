// The read-ahead's queue: the folders to read in the walk's order, linked
// through the folders themselves, and where the folders a reading found go.
// Everything here runs under the read-ahead's lock.

#include "scan/scanner_read_ahead.h"

namespace heathmoor {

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

}  // namespace heathmoor
