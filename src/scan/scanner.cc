#include "scan/scanner.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "scan/identity_set.h"
#include "scan/location.h"
#include "scan/scanner_read_ahead.h"

namespace heathmoor {
namespace {

constexpr std::string_view kNoteRelocated = "Location changed or became inaccessible; not scanned";
constexpr std::string_view kNoteNotScanned = "Not scanned: ";
constexpr std::string_view kNoteMetadataUnavailable = "Metadata unavailable";
constexpr std::string_view kNoteSkippedLink = "Skipped link or cloud placeholder";
constexpr std::string_view kNoteAllocatedUnavailable = "Allocated size unavailable";
constexpr std::string_view kNoteHardLink = "Hard link: allocated space counted at its first scanned path";

using Folder = FolderReadAhead::Folder;

struct PendingFolder {
  ItemId id;
  std::unique_ptr<Folder> folder;
};

// A measured entry, ready to become an item.
struct Measured {
  ScanItem item;
  bool counts_as_skipped = false;
  bool is_folder_to_list = false;
};

class Walk {
 public:
  Walk(ScanState& scan, Platform& os, unsigned read_ahead_threads) : scan_(scan), os_(os) {
    if (read_ahead_threads > 0) read_ahead_ = std::make_unique<FolderReadAhead>(os, scan.cancel, read_ahead_threads);
  }

  void run() {
    stack_.push_back({0, std::make_unique<Folder>(scan_.data.lock()->root_path)});
    while (!stack_.empty()) {
      PendingFolder folder = std::move(stack_.back());
      stack_.pop_back();
      if (scan_.cancel) break;
      std::unique_ptr<FolderReadAhead::ReadListing> read;
      if (read_ahead_) read = read_ahead_->take(*folder.folder);
      if (read) {
        add_read(folder, *read);
      } else {
        list(folder);
      }
    }
    read_ahead_.reset();
    auto data = scan_.data.lock();
    data->phase = scan_.cancel ? Phase::cancelled : Phase::complete;
    data->elapsed_ms = elapsed_ms_between(scan_.started, std::chrono::steady_clock::now());
  }

 private:
  // Lists the folder on this thread.
  void list(const PendingFolder& folder) {
    FolderOpening opening = open_folder(os_, folder.folder->path);
    if (!opened(folder.id, opening.outcome, opening.error_kind)) return;
    add_listed(folder, *opening.listing);
  }

  // Adds what remains of the folder's open listing.
  void add_listed(const PendingFolder& folder, DirectoryListing& listing) {
    std::vector<Folder*> found;
    while (!scan_.cancel) {
      std::optional<OsResult<DirectoryEntry>> next = listing.next();
      if (!next) break;
      if (!*next) {
        ++scan_.data.lock()->skipped;
        break;
      }
      const DirectoryEntry& entry = **next;
      Measured measured = measure(entry.metadata ? &*entry.metadata : nullptr,
                                  entry.identity ? &*entry.identity : nullptr);
      const ItemId id = add(folder.id, entry.name, measured);
      if (measured.is_folder_to_list) {
        stack_.push_back({id, std::make_unique<Folder>(join_path(folder.folder->path, entry.name))});
        found.push_back(stack_.back().folder.get());
      }
    }
    if (read_ahead_) read_ahead_->offer(found);
  }

  // Adds the entries of a listing read ahead, as list would have.
  void add_read(const PendingFolder& pending, FolderReadAhead::ReadListing& read) {
    const ItemId folder = pending.id;
    if (!opened(folder, read.outcome, read.error_kind)) return;
    size_t next_subfolder = 0;
    for (size_t index = 0; index < read.entries.size(); ++index) {
      if (scan_.cancel) return;
      const FolderReadAhead::Entry& entry = read.entries[index];
      Measured measured = measure(entry.has_metadata ? &entry.metadata : nullptr,
                                  entry.has_identity ? &entry.identity : nullptr);
      const ItemId id = add(folder, read.name(index), measured);
      if (measured.is_folder_to_list) stack_.push_back({id, std::move(read.subfolders[next_subfolder++])});
    }
    if (read.ended_by_error && !scan_.cancel) ++scan_.data.lock()->skipped;
    if (read.rest) add_listed(pending, *read.rest);
  }

  // False, with the folder noted, when it was not listed.
  bool opened(ItemId id, FolderOpening::Outcome outcome, std::string_view error_kind) {
    switch (outcome) {
      case FolderOpening::Outcome::listed: return true;
      case FolderOpening::Outcome::relocated: note_unscanned_folder(id, Note::of(kNoteRelocated)); return false;
      case FolderOpening::Outcome::unlistable:
        note_unscanned_folder(id, Note::of(std::string(kNoteNotScanned) + std::string(error_kind)));
        return false;
    }
    return false;
  }

  ItemId add(ItemId folder, std::string_view name, const Measured& entry) {
    auto data = scan_.data.lock();
    if (entry.counts_as_skipped) ++data->skipped;
    return data->add_item(folder, name, entry.item);
  }

  void note_unscanned_folder(ItemId id, Note note) {
    auto data = scan_.data.lock();
    ++data->skipped;
    data->items[id].note = note;
  }

  // Classifies one entry from what its listing measured (nothing where the
  // measurement failed).
  Measured measure(const LinkMetadata* metadata, const FileIdentityInfo* identity) {
    Measured measured;
    ScanItem& item = measured.item;
    if (!metadata) {
      item.files = 1;
      item.note = Note::of(kNoteMetadataUnavailable);
      measured.counts_as_skipped = true;
      return measured;
    }
    item.modified = filetime_to_nanos(metadata->last_write);
    if (metadata->attributes & kLinkAttributes) {
      item.directory = (metadata->attributes & kAttributeDirectory) && !is_name_surrogate(*metadata);
      item.files = item.directory ? 0 : 1;
      item.note = Note::of(kNoteSkippedLink);
      measured.counts_as_skipped = true;
      return measured;
    }
    if (is_folder_to_list(*metadata)) {
      item.directory = true;
      measured.is_folder_to_list = true;
      return measured;
    }
    item.files = 1;
    item.logical = metadata->length;
    if (!identity) {
      item.note = Note::of(kNoteAllocatedUnavailable);
      measured.counts_as_skipped = true;
      return measured;
    }
    item.identity = identity->identity;
    // Only files with more than one name are remembered, which keeps the set
    // to the hard-linked files instead of one entry per file of the disk.
    // Every file is looked up all the same: a name may have been removed
    // since another one was counted (a snapshot rotated meanwhile), and the
    // file must not be counted twice.
    if (counted_.contains(identity->identity)) {
      item.note = Note::of(kNoteHardLink);
      return measured;
    }
    if (identity->link_count > 1) counted_.insert(identity->identity);
    item.allocated = identity->allocated;
    return measured;
  }

  ScanState& scan_;
  Platform& os_;
  std::vector<PendingFolder> stack_;
  // Declared after the stack, so it stops before the folders it points at
  // are released.
  std::unique_ptr<FolderReadAhead> read_ahead_;
  IdentitySet counted_;
};

}  // namespace

void run_scan(ScanState& scan, Platform& os) { run_scan(scan, os, read_ahead_threads(os)); }

void run_scan(ScanState& scan, Platform& os, unsigned read_ahead_threads) {
  Walk(scan, os, read_ahead_threads).run();
}

}  // namespace heathmoor
