#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "platform/platform.h"
#include "scan/block_list.h"
#include "scan/name_store.h"

namespace heathmoor {

using ScanId = uint64_t;
using ItemId = uint64_t;
using SteadyTime = std::chrono::steady_clock::time_point;

enum class Phase { scanning, complete, cancelled };
std::string_view phase_text(Phase phase);

// A sentence on an item: why it was skipped, how it was counted, what
// happened to it. Notes come from a small fixed set, so each text is kept
// once for the process and an item holds only its 16-bit number.
class Note {
 public:
  Note() = default;
  // Throws std::length_error past 65,535 distinct texts, which the fixed
  // set of sentences (and of the system's error kinds joined to one of
  // them) never comes near: a note must not turn into another one.
  static Note of(std::string_view text);
  bool has_value() const { return number_ != 0; }
  const std::string& text() const;
  friend bool operator==(const Note&, const Note&) = default;

 private:
  explicit Note(uint16_t number) : number_(number) {}
  uint16_t number_ = 0;  // 0 for none
};

// The note of every hard-link copy, a later scanned path of a file, begins
// with these bytes: such a copy is the only noted item that may be compared
// or recycled.
inline constexpr std::string_view kHardLinkNotePrefix = "Hard link";

struct DriveInfo {
  std::string path;  // display form of the path that was queried
  uint64_t total = 0;
  uint64_t free = 0;
};

// An optional FileIdentity kept in 12 bytes on 4-byte boundaries instead of
// 24 on 8-byte ones, so that it packs with an item's 32-bit links: a scan
// holds one per entry of the disk. The volume is a 16-bit number for its
// serial, numbered once for the whole process: a walk stays on one volume,
// and a process meets few, so one number is kept per volume scanned
// instead of eight bytes per file.
class StoredIdentity {
 public:
  StoredIdentity() = default;
  StoredIdentity(const FileIdentity& identity) { *this = identity; }  // NOLINT: an optional's conversion
  // Throws std::length_error past 65,535 distinct volumes, which would take
  // that many file systems mounted and scanned in one run: an identity must
  // not turn into another volume's.
  StoredIdentity& operator=(const FileIdentity& identity) {
    volume_ = volume_number(identity.volume_serial);
    index_ = split(identity.file_index);
    return *this;
  }

  explicit operator bool() const { return volume_ != 0; }
  FileIdentity operator*() const { return FileIdentity{volume_serial(volume_), join(index_)}; }
  operator std::optional<FileIdentity>() const {  // NOLINT: an optional's conversion
    return *this ? std::optional<FileIdentity>(**this) : std::nullopt;
  }
  friend bool operator==(const StoredIdentity& stored, const FileIdentity& identity) {
    return stored && *stored == identity;
  }

 private:
  using Halves = std::array<uint32_t, 2>;
  static Halves split(uint64_t value) { return {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)}; }
  static uint64_t join(const Halves& halves) { return uint64_t{halves[1]} << 32 | halves[0]; }
  // The volume's number, from 1; numbering a new one is thread-safe.
  static uint16_t volume_number(uint64_t serial);
  // Requires: number came from volume_number.
  static uint64_t volume_serial(uint16_t number);

  Halves index_{};
  uint16_t volume_ = 0;  // 0 for no identity
};

// Marks an absent item link.
inline constexpr uint32_t kNoItem = UINT32_MAX;

// One file or folder of a scan.
//
// A scan holds one item per entry on the disk, so an item is kept to 64
// bytes: links between items are 32-bit positions (add_item refuses a
// four-billionth item, which would take 256 GiB of items), a folder's
// children form a linked list in the order they were added, a folder keeps
// no link to its last child, and the name lies in the scan's name store
// (ScanData::name). Paths are not stored: an item's native path is its
// folder's path joined with its name (ScanData::native_path).
struct ScanItem {
  StoredName name;         // native bytes; the root's last component, or its whole path
  uint64_t logical = 0;    // a file's length; a folder's sum below it
  uint64_t allocated = 0;  // allocated bytes; a folder's sum below it
  uint64_t modified = 0;   // last write, nanoseconds since 1970
  uint32_t files = 0;      // 1 for a file; a folder's count of files below it, fewer than its items
  uint32_t parent = kNoItem;
  uint32_t first_child = kNoItem;
  uint32_t next_sibling = kNoItem;
  StoredIdentity identity;  // files whose identity could be read
  Note note;
  bool directory = false;
};
static_assert(sizeof(ScanItem) == 64, "a scan holds one item per entry of the disk");

// The part of a scan that its mutex guards.
//
// Invariants: items[0] is the root; every other item's parent is a folder
// with a smaller id that lists it once; a folder's sums cover every item
// added below it (logical and allocated saturate at 2^64 - 1).
struct ScanData {
  // A scan of root_path holding only its root item, named root_name.
  ScanData(std::string root_path, std::string_view root_name, ScanItem root);
  ScanData(ScanData&&) = default;

  Phase phase = Phase::scanning;
  BlockList<ScanItem> items;
  std::string root_path;       // native path of item 0
  std::optional<DriveInfo> drive;
  uint64_t visited = 0;     // items added below the root
  uint64_t skipped = 0;     // entries and folders that could not be measured
  uint64_t elapsed_ms = 0;  // the walk's duration, once it has ended
  bool busy = false;        // a comparison or recycle request works on the scan

  // Appends a new entry of folder `parent` named `name`, adds its sizes to
  // every folder above it and returns its id. The name is copied into the
  // scan. Appending to the folder appended to last costs the same whatever
  // the folder holds, as the walk does; another folder's list is followed
  // to its end. Throws std::length_error when the scan holds as many items
  // as a 32-bit link can tell apart.
  ItemId add_item(ItemId parent, std::string_view name, ScanItem item);

  // Appends new entries of one folder, in order, as add_item would one by
  // one, but adds their sizes to the folders above once, when it ends: a
  // listing then climbs the tree once instead of once for each entry. Lives
  // within one hold of the scan's mutex, so no reader sees a folder without
  // the sizes of what it lists.
  class FolderAppend {
   public:
    FolderAppend(ScanData& scan, ItemId folder) : scan_(scan), folder_(static_cast<uint32_t>(folder)) {}
    ~FolderAppend();
    FolderAppend(const FolderAppend&) = delete;
    FolderAppend& operator=(const FolderAppend&) = delete;

    ItemId add(std::string_view name, ScanItem item);

   private:
    ScanData& scan_;
    const uint32_t folder_;
    uint64_t logical_ = 0;
    uint64_t allocated_ = 0;
    uint64_t files_ = 0;
  };
  // Takes an item below the root out of its folder's list; its sums are
  // left as they are, here and above.
  void unlink_item(ItemId id);
  // The item's name: native bytes, valid while the scan lives.
  std::string_view name(const ScanItem& item) const { return names_.name(item.name); }
  // Costs the length of the path it builds, whatever the depth.
  std::string native_path(ItemId id) const;
  // Joins name to the native path of an item below the root.
  static void append_name(std::string& path, std::string_view name);

 private:
  // The last of its folder's list, when it is the item appended last: a
  // folder does not keep its last child, as the walk appends a folder's
  // entries one after the other.
  uint32_t last_added_ = kNoItem;
  NameStore names_;
};

// One scan, shared by the scan slot, its scan thread and the commands that
// work on it.
struct ScanState {
  ScanState(ScanId id, SteadyTime started, ScanData data)
      : id(id), started(started), data(std::move(data)) {}

  const ScanId id;
  const SteadyTime started;
  // Set once to stop the walk; read without the mutex by the scan's threads,
  // for every entry. It has a cache line of its own: the mutex beside it is
  // taken for every listing the walk adds, and each time would cost every
  // thread that reads the flag a fetch of the line from the walk's processor.
  alignas(64) std::atomic<bool> cancel{false};
  alignas(64) Guarded<ScanData> data;
};

// The copy of an item that commands hand out.
struct ItemView {
  ItemId id = 0;
  std::optional<ItemId> parent;
  std::string name;  // display form
  std::string path;  // display form of native_path
  bool directory = false;
  uint64_t logical = 0;
  uint64_t allocated = 0;
  uint64_t files = 0;
  std::optional<std::string> note;
  uint64_t modified = 0;
  std::string native_path;  // never sent to the page
  std::optional<FileIdentity> identity;  // never sent to the page
};

// Requires: the scan's mutex is held; id is an item of scan.
ItemView snapshot_item(const ScanData& scan, ItemId id);
// The items from the root down to id, the root first. Each path is built
// once from its folder's, so the cost is what the copies weigh.
std::vector<ItemView> snapshot_ancestry(const ScanData& scan, ItemId id);

Json to_json(const ItemView& item);
Json to_json(const std::optional<DriveInfo>& drive);

uint64_t saturating_add(uint64_t a, uint64_t b);

// Whole milliseconds from started to now; 0 when now is earlier.
uint64_t elapsed_ms_between(SteadyTime started, SteadyTime now);

}  // namespace heathmoor
