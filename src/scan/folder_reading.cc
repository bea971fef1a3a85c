// One reading of a folder: its next entries, measured, into a listing,
// with the rest of a large folder split off within the budget.

#include "scan/scanner_read_ahead.h"

#include "platform/paths.h"

namespace heathmoor {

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

}  // namespace heathmoor
