#include "scan/scanner.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "scan/location.h"

namespace heathmoor {
namespace {

constexpr std::string_view kNoteRelocated = "Location changed or became inaccessible; not scanned";
constexpr std::string_view kNoteNotScanned = "Not scanned: ";
constexpr std::string_view kNoteMetadataUnavailable = "Metadata unavailable";
constexpr std::string_view kNoteSkippedLink = "Skipped link or cloud placeholder";
constexpr std::string_view kNoteAllocatedUnavailable = "Allocated size unavailable";
constexpr std::string_view kNoteHardLink = "Hard link: allocated space counted at its first scanned path";

struct PendingFolder {
  ItemId id;
  std::string path;
};

struct IdentityHash {
  size_t operator()(const FileIdentity& identity) const {
    return std::hash<uint64_t>()(identity.file_index * 0x9E3779B97F4A7C15ULL ^ identity.volume_serial);
  }
};

// A measured entry, ready to become an item.
struct Measured {
  ScanItem item;
  bool counts_as_skipped = false;
  bool is_folder_to_list = false;
};

class Walk {
 public:
  Walk(ScanState& scan, Platform& os) : scan_(scan), os_(os) {}

  void run() {
    stack_.push_back({0, scan_.data.lock()->root_path});
    while (!stack_.empty()) {
      PendingFolder folder = std::move(stack_.back());
      stack_.pop_back();
      if (scan_.cancel) break;
      list(folder);
    }
    auto data = scan_.data.lock();
    data->phase = scan_.cancel ? Phase::cancelled : Phase::complete;
    data->elapsed_ms = elapsed_ms_between(scan_.started, std::chrono::steady_clock::now());
  }

 private:
  // The folder's listing, when the folder still stands where it was found
  // and can be listed; else nothing, and the folder is noted.
  std::unique_ptr<DirectoryListing> open_listing(const PendingFolder& folder) {
    if (auto listing = os_.list_directory_without_links(folder.path)) return listing;
    if (!check_location(os_, folder.path)) {
      note_unscanned_folder(folder.id, Note::of(kNoteRelocated));
      return nullptr;
    }
    OsResult<std::unique_ptr<DirectoryListing>> listing = os_.list_directory(folder.path);
    if (!listing) {
      note_unscanned_folder(folder.id,
                            Note::of(std::string(kNoteNotScanned) + std::string(listing.error().kind)));
      return nullptr;
    }
    return std::move(*listing);
  }

  void list(const PendingFolder& folder) {
    std::unique_ptr<DirectoryListing> listing = open_listing(folder);
    if (!listing) return;
    while (!scan_.cancel) {
      std::optional<OsResult<DirectoryEntry>> next = listing->next();
      if (!next) return;
      if (!*next) {
        ++scan_.data.lock()->skipped;
        return;
      }
      Measured entry = measure(**next);
      std::string path;
      if (entry.is_folder_to_list) path = join_path(folder.path, (*next)->name);
      ItemId id;
      {
        auto data = scan_.data.lock();
        if (entry.counts_as_skipped) ++data->skipped;
        id = data->add_item(folder.id, entry.item);
      }
      if (entry.is_folder_to_list) stack_.push_back({id, std::move(path)});
    }
  }

  void note_unscanned_folder(ItemId id, Note note) {
    auto data = scan_.data.lock();
    ++data->skipped;
    data->items[id].note = note;
  }

  Measured measure(const DirectoryEntry& entry) {
    Measured measured;
    ScanItem& item = measured.item;
    item.name = entry.name;
    if (!entry.metadata) {
      item.files = 1;
      item.note = Note::of(kNoteMetadataUnavailable);
      measured.counts_as_skipped = true;
      return measured;
    }
    const LinkMetadata& metadata = *entry.metadata;
    item.modified = filetime_to_nanos(metadata.last_write);
    if (metadata.attributes & kLinkAttributes) {
      item.directory = (metadata.attributes & kAttributeDirectory) && !is_name_surrogate(metadata);
      item.files = item.directory ? 0 : 1;
      item.note = Note::of(kNoteSkippedLink);
      measured.counts_as_skipped = true;
      return measured;
    }
    if (metadata.attributes & kAttributeDirectory) {
      item.directory = true;
      measured.is_folder_to_list = true;
      return measured;
    }
    item.files = 1;
    item.logical = metadata.length;
    if (!entry.identity) {
      item.note = Note::of(kNoteAllocatedUnavailable);
      measured.counts_as_skipped = true;
      return measured;
    }
    item.identity = entry.identity->identity;
    // Only files with more than one name are remembered, which keeps the set
    // to the hard-linked files instead of one entry per file of the disk.
    // Every file is looked up all the same: a name may have been removed
    // since another one was counted (a snapshot rotated meanwhile), and the
    // file must not be counted twice.
    if (counted_.contains(entry.identity->identity)) {
      item.note = Note::of(kNoteHardLink);
      return measured;
    }
    if (entry.identity->link_count > 1) counted_.insert(entry.identity->identity);
    item.allocated = entry.identity->allocated;
    return measured;
  }

  ScanState& scan_;
  Platform& os_;
  std::vector<PendingFolder> stack_;
  std::unordered_set<FileIdentity, IdentityHash> counted_;
};

}  // namespace

void run_scan(ScanState& scan, Platform& os) { Walk(scan, os).run(); }

}  // namespace heathmoor
