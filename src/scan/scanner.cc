#include "scan/scanner.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "scan/identity_set.h"
#include "scan/location.h"
#include "scan/read_ahead_sizing.h"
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

// Walks the tree. What it throws (memory or descriptors run out) ends the
// walk where it stands, the items added so far and their sums consistent;
// the read-ahead stops before any folder that it may point at is released.
class Walk {
 public:
  Walk(ScanState& scan, Platform& os, unsigned read_ahead_threads)
      : scan_(scan),
        os_(os),
        relocated_(Note::of(kNoteRelocated)),
        metadata_unavailable_(Note::of(kNoteMetadataUnavailable)),
        skipped_link_(Note::of(kNoteSkippedLink)),
        allocated_unavailable_(Note::of(kNoteAllocatedUnavailable)),
        hard_link_(Note::of(kNoteHardLink)) {
    const ReadAheadSize size = fit_to_descriptors(os, read_ahead_threads);
    if (size.open_listings) budget_.emplace(*size.open_listings);
    if (size.threads > 0) {
      read_ahead_ = std::make_unique<FolderReadAhead>(os, scan.cancel, size.threads,
                                                      budget_ ? &*budget_ : nullptr);
      // Without a thread to be had, the walk reads alone.
      if (read_ahead_->threads() == 0) read_ahead_.reset();
    }
  }

  void run() {
    stack_.push_back({0, std::make_unique<Folder>(scan_.data.read()->root_path)});
    // The flag is read before a folder leaves the stack: a folder still
    // waiting there may be one that a thread is reading.
    while (!stack_.empty() && !scan_.cancel) {
      walking_ = std::move(stack_.back());
      stack_.pop_back();
      bool read_here = false;
      walking_read_ = take(*walking_.folder, read_here);
      if (!opened(walking_.id, walking_read_->outcome, walking_read_->error_kind)) {
        done();
        continue;
      }
      // A folder larger than a reading comes in pieces, its rest a folder
      // of its own that the walk needs next.
      while (add_entries(walking_.id, *walking_read_, read_here) && walking_read_->rest && !scan_.cancel) {
        next_piece_ = std::move(walking_read_->rest);
        done();
        walking_.folder = std::move(next_piece_);
        walking_read_ = take(*walking_.folder, read_here);
      }
      if (walking_read_->rest) left_unwalked_.push_back(std::move(walking_read_->rest));  // a thread may read it
      done();
    }
    read_ahead_.reset();
    auto data = scan_.data.lock();
    data->phase = scan_.cancel ? Phase::cancelled : Phase::complete;
    data->elapsed_ms = elapsed_ms_between(scan_.started, std::chrono::steady_clock::now());
  }

 private:
  // The folder's listing: read ahead, or (read_here) read on this thread.
  //
  // A folder that could not be opened for want of descriptors is read
  // again once the read-ahead has closed all it held open and reads no
  // more: the shortage is the process's, not the folder's. Throws
  // ShortOfDescriptors when even that fails.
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
      read_itself(folder, *read);
    }
    if (read->outcome == FolderOpening::Outcome::short_of_descriptors) {
      if (read_ahead_) read_ahead_->stop_reading_ahead();
      read_here = true;
      read_itself(folder, *read);
      if (read->outcome == FolderOpening::Outcome::short_of_descriptors) throw ShortOfDescriptors();
    }
    return read;
  }

  void read_itself(Folder& folder, FolderReadAhead::ReadListing& read) {
    if (read_ahead_) {
      read_ahead_->read_here(folder, read);
    } else {
      FolderReadAhead::read_folder(os_, folder, scan_.cancel, read);
    }
  }

  // Keeps the folder walked and the listing that the walk is done with,
  // for the read-ahead to read into again: the subfolders that a reading
  // finds take the place of the folders that the walk is done with. Each
  // stays where it is when there is no room to keep it.
  void done() {
    FolderReadAhead::ReadListing& read = *walking_read_;
    if (read.spare_folders.size() < kMaxSpareFolders) read.spare_folders.push_back(std::move(walking_.folder));
    done_.push_back(std::move(walking_read_));
    if (read_ahead_ && done_.size() == kListingsPerGiveBack) read_ahead_->give_back(done_);
  }

  // Room on the stack for `more` folders, so that moving a reading's
  // subfolders there cannot fail halfway: a folder dropped by a failed
  // push might be one that a thread is reading.
  void reserve_stack(size_t more) {
    if (stack_.capacity() - stack_.size() >= more) return;
    stack_.reserve(std::max(stack_.size() + more, 2 * stack_.capacity()));
  }

  // Adds one reading's entries; false when the scan was cancelled first.
  //
  // A reading of the walk's own read each entry before the cancel flag was
  // seen, the last one perhaps while it was set, just as a walk adding each
  // entry as it reads it would have: all of them are added. A reading ahead
  // came before the walk reached it: after a cancel, none of it is added.
  //
  // Memory running out while the entries are added ends the walk (throws
  // std::bad_alloc) with the entries added so far in place, their sums
  // included, and the scan's lock intact: the failure is thrown only once
  // the lock is released.
  bool add_entries(ItemId folder, FolderReadAhead::ReadListing& read, bool read_here) {
    reserve_stack(read.subfolders.size());
    size_t next_subfolder = 0;
    bool cancelled = false;
    bool out_of_memory = false;
    {
      // One hold for the whole reading: it holds at most
      // FolderReadAhead::kEntriesPerReading entries, so the hold stays short
      // for the commands that read the scan meanwhile, and the reading's sums
      // climb the tree once.
      auto data = scan_.data.lock();
      ScanData::FolderAppend append(*data, folder);
      try {
        for (size_t index = 0; index < read.entries.size(); ++index) {
          if ((cancelled = !read_here && scan_.cancel)) break;
          const FolderReadAhead::Entry& entry = read.entries[index];
          Measured measured = measure(entry.has_metadata ? &entry.metadata : nullptr,
                                      entry.has_identity ? &entry.identity : nullptr);
          // An item appended is complete, or not there at all.
          const ItemId id = append.add(read.name(index), measured.item);
          if (measured.counts_as_skipped) ++data->skipped;
          if (measured.is_folder_to_list) {
            stack_.push_back({id, std::move(read.subfolders[next_subfolder++])});
          }
        }
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    }
    // The subfolders not moved onto the stack stay in the listing, which
    // the walk holds until the read-ahead has stopped.
    if (out_of_memory) throw std::bad_alloc();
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
      case FolderOpening::Outcome::relocated: note_unscanned_folder(id, relocated_); return false;
      case FolderOpening::Outcome::unlistable:
      case FolderOpening::Outcome::short_of_descriptors:  // never: take opens it again, or throws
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
      item.note = metadata_unavailable_;
      measured.counts_as_skipped = true;
      return measured;
    }
    item.modified = filetime_to_nanos(metadata->last_write);
    if (metadata->attributes & kLinkAttributes) {
      item.directory = (metadata->attributes & kAttributeDirectory) && !is_name_surrogate(*metadata);
      item.files = item.directory ? 0 : 1;
      item.note = skipped_link_;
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
      item.note = allocated_unavailable_;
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
      item.note = hard_link_;
      return measured;
    }
    if (identity->link_count > 1) counted_.insert(identity->identity);
    item.allocated = identity->allocated;
    return measured;
  }

  ScanState& scan_;
  Platform& os_;
  // The notes, made before the walk: making one may allocate, which must
  // not happen under the scan's lock.
  const Note relocated_;
  const Note metadata_unavailable_;
  const Note skipped_link_;
  const Note allocated_unavailable_;
  const Note hard_link_;
  // Where the process has a limit of descriptors. Declared before every
  // folder, as a rest's listing gives its share back when it closes.
  std::optional<OpenListingBudget> budget_;
  std::vector<PendingFolder> stack_;
  PendingFolder walking_{};  // the folder being added, and its listing
  std::unique_ptr<FolderReadAhead::ReadListing> walking_read_;
  std::unique_ptr<Folder> next_piece_;  // the rest of the folder being added, between its pieces
  std::vector<std::unique_ptr<Folder>> left_unwalked_;  // by a cancel
  std::vector<std::unique_ptr<FolderReadAhead::ReadListing>> done_;  // added, not yet handed back
  // Declared after the folders, so it stops before the folders it points
  // at are released.
  std::unique_ptr<FolderReadAhead> read_ahead_;
  IdentitySet counted_;
};

}  // namespace

void run_scan(ScanState& scan, Platform& os) { run_scan(scan, os, read_ahead_threads(os)); }

void run_scan(ScanState& scan, Platform& os, unsigned read_ahead_threads) {
  Walk(scan, os, read_ahead_threads).run();
}

}  // namespace heathmoor
