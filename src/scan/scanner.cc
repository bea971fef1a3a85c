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

// Listings handed back to the read-ahead in one hold of its lock.
constexpr size_t kListingsPerGiveBack = 32;
// A folder finds as many subfolders as it is, on average: a few spare
// folders in each listing are enough.
constexpr size_t kMaxSpareFolders = 8;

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
    // The flag is read before a folder leaves the stack: a folder still
    // waiting there may be one that a thread is reading.
    while (!stack_.empty() && !scan_.cancel) {
      PendingFolder folder = std::move(stack_.back());
      stack_.pop_back();
      bool read_here = false;
      std::unique_ptr<FolderReadAhead::ReadListing> read = take(*folder.folder, read_here);
      if (!opened(folder.id, read->outcome, read->error_kind)) {
        done(std::move(folder.folder), std::move(read));
        continue;
      }
      // A folder larger than a reading comes in pieces, its rest a folder
      // of its own that the walk needs next.
      while (add_entries(folder.id, *read, read_here) && read->rest && !scan_.cancel) {
        std::unique_ptr<Folder> rest = std::move(read->rest);
        done(std::move(folder.folder), std::move(read));
        folder.folder = std::move(rest);
        read = take(*folder.folder, read_here);
      }
      if (read->rest) left_unwalked_.push_back(std::move(read->rest));  // a thread may read it
      done(std::move(folder.folder), std::move(read));
    }
    read_ahead_.reset();
    auto data = scan_.data.lock();
    data->phase = scan_.cancel ? Phase::cancelled : Phase::complete;
    data->elapsed_ms = elapsed_ms_between(scan_.started, std::chrono::steady_clock::now());
  }

 private:
  // The folder's listing: read ahead, or (read_here) read on this thread.
  std::unique_ptr<FolderReadAhead::ReadListing> take(Folder& folder, bool& read_here) {
    std::unique_ptr<FolderReadAhead::ReadListing> read;
    if (read_ahead_) read = read_ahead_->take(folder);
    read_here = !read;
    if (read_here) {
      if (done_.empty()) {
        read = std::make_unique<FolderReadAhead::ReadListing>();
      } else {
        read = std::move(done_.back());
        done_.pop_back();
      }
      if (read_ahead_) {
        read_ahead_->read_here(folder, *read);
      } else {
        FolderReadAhead::read_folder(os_, folder, scan_.cancel, *read);
      }
    }
    return read;
  }

  // Keeps a folder and the listing that the walk is done with, for the
  // read-ahead to read into again: the subfolders that a reading finds
  // take the place of the folders that the walk is done with.
  void done(std::unique_ptr<Folder> folder, std::unique_ptr<FolderReadAhead::ReadListing> read) {
    if (read->spare_folders.size() < kMaxSpareFolders) read->spare_folders.push_back(std::move(folder));
    done_.push_back(std::move(read));
    if (read_ahead_ && done_.size() == kListingsPerGiveBack) read_ahead_->give_back(done_);
  }

  // Adds one reading's entries; false when the scan was cancelled first.
  //
  // A reading of the walk's own read each entry before the cancel flag was
  // seen, the last one perhaps while it was set, just as a walk adding each
  // entry as it reads it would have: all of them are added. A reading ahead
  // came before the walk reached it: after a cancel, none of it is added.
  bool add_entries(ItemId folder, FolderReadAhead::ReadListing& read, bool read_here) {
    size_t next_subfolder = 0;
    bool cancelled = false;
    {
      // One hold for the whole reading: it holds at most
      // FolderReadAhead::kEntriesPerReading entries, so the hold stays short
      // for the commands that read the scan meanwhile, and the reading's sums
      // climb the tree once.
      auto data = scan_.data.lock();
      ScanData::FolderAppend append(*data, folder);
      for (size_t index = 0; index < read.entries.size(); ++index) {
        if ((cancelled = !read_here && scan_.cancel)) break;
        const FolderReadAhead::Entry& entry = read.entries[index];
        Measured measured = measure(entry.has_metadata ? &entry.metadata : nullptr,
                                    entry.has_identity ? &entry.identity : nullptr);
        if (measured.counts_as_skipped) ++data->skipped;
        const ItemId id = append.add(read.name(index), measured.item);
        if (measured.is_folder_to_list) {
          stack_.push_back({id, std::move(read.subfolders[next_subfolder++])});
        }
      }
    }
    if (cancelled) {
      // Threads may be reading them: they live until the read-ahead stops.
      for (size_t left = next_subfolder; left < read.subfolders.size(); ++left) {
        left_unwalked_.push_back(std::move(read.subfolders[left]));
      }
      return false;
    }
    if (read.ended_by_error && (read_here || !scan_.cancel)) ++scan_.data.lock()->skipped;
    return true;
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
  std::vector<std::unique_ptr<Folder>> left_unwalked_;  // by a cancel
  std::vector<std::unique_ptr<FolderReadAhead::ReadListing>> done_;  // added, not yet handed back
  // Declared after the stack and the folders left unwalked, so it stops
  // before the folders it points at are released.
  std::unique_ptr<FolderReadAhead> read_ahead_;
  IdentitySet counted_;
};

}  // namespace

void run_scan(ScanState& scan, Platform& os) { run_scan(scan, os, read_ahead_threads(os)); }

void run_scan(ScanState& scan, Platform& os, unsigned read_ahead_threads) {
  Walk(scan, os, read_ahead_threads).run();
}

}  // namespace heathmoor
