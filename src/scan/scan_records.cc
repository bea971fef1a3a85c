#include "scan/scan_records.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/paths.h"

namespace heathmoor {
std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::scanning: return "scanning";
    case Phase::complete: return "complete";
    case Phase::cancelled: return "cancelled";
  }
  return "scanning";
}

namespace {

// Numbers of texts and volumes, for the whole process. A number is given
// under its user's mutex and its entry written before the number leaves
// it, so reading the entry of a number in hand needs no lock: whoever holds
// the number received it after the entry was written. The entries lie in
// zero-filled static memory, whose pages are only taken where written.
template <typename Entry>
struct Numbering {
  static constexpr size_t kCapacity = UINT16_MAX;  // numbers 1 to 65,535
  std::atomic<size_t> count{0};
  std::array<Entry, kCapacity + 1> entries{};  // by number; 0 stands for none
};

constinit Numbering<const std::string*> note_texts;
constinit Numbering<uint64_t> volume_serials;

}  // namespace

Note Note::of(std::string_view text) {
  // A node-based map never moves its keys, so the texts stay where they are.
  static std::mutex mutex;
  static std::map<std::string, uint16_t, std::less<>> numbers;
  std::lock_guard lock(mutex);
  auto found = numbers.find(text);
  if (found == numbers.end()) {
    const size_t number = note_texts.count + 1;
    if (number > note_texts.kCapacity) throw std::length_error("more distinct notes than a note can number");
    found = numbers.emplace(text, static_cast<uint16_t>(number)).first;
    note_texts.entries[number] = &found->first;
    note_texts.count = number;
  }
  return Note(found->second);
}

const std::string& Note::text() const { return *note_texts.entries[number_]; }

uint16_t StoredIdentity::volume_number(uint64_t serial) {
  // Asked once per file of the disk, which nearly always finds its volume
  // among the first few without the lock.
  const auto find = [serial](size_t count) -> uint16_t {
    for (size_t number = 1; number <= count; ++number) {
      if (volume_serials.entries[number] == serial) return static_cast<uint16_t>(number);
    }
    return 0;
  };
  if (const uint16_t known = find(volume_serials.count.load(std::memory_order_acquire))) return known;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const size_t count = volume_serials.count.load(std::memory_order_relaxed);
  if (const uint16_t known = find(count)) return known;
  if (count == volume_serials.kCapacity) throw std::length_error("more distinct volumes than an identity can number");
  volume_serials.entries[count + 1] = serial;
  volume_serials.count.store(count + 1, std::memory_order_release);
  return static_cast<uint16_t>(count + 1);
}

uint64_t StoredIdentity::volume_serial(uint16_t number) { return volume_serials.entries[number]; }

ScanData::ScanData(std::string root_path, std::string_view root_name, ScanItem root)
    : root_path(std::move(root_path)) {
  root.name = names_.add(root_name);
  root.parent = root.first_child = root.next_sibling = kNoItem;
  items.push_back(root);
}

ItemId ScanData::add_item(ItemId parent, std::string_view name, ScanItem item) {
  return FolderAppend(*this, parent).add(name, item);
}

ItemId ScanData::FolderAppend::add(std::string_view name, ScanItem item) {
  auto& items = scan_.items;
  if (items.size() >= kNoItem) throw std::length_error("more items than a scan can link");
  const auto id = static_cast<uint32_t>(items.size());
  item.name = scan_.names_.add(name);
  item.parent = folder_;
  item.first_child = item.next_sibling = kNoItem;
  items.push_back(item);

  ScanItem& folder = items[folder_];
  if (folder.first_child == kNoItem) {
    folder.first_child = id;
  } else {
    uint32_t last = scan_.last_added_;
    if (last == kNoItem || items[last].parent != folder_) {
      for (last = folder.first_child; items[last].next_sibling != kNoItem;) last = items[last].next_sibling;
    }
    items[last].next_sibling = id;
  }
  scan_.last_added_ = id;

  // Saturating once saturates every sum after it, so adding the saturated
  // total at the end gives each folder what adding one by one would.
  logical_ = saturating_add(logical_, item.logical);
  allocated_ = saturating_add(allocated_, item.allocated);
  files_ += item.files;
  ++scan_.visited;
  return id;
}

ScanData::FolderAppend::~FolderAppend() {
  for (uint32_t above = folder_; above != kNoItem; above = scan_.items[above].parent) {
    ScanItem& ancestor = scan_.items[above];
    ancestor.logical = saturating_add(ancestor.logical, logical_);
    ancestor.allocated = saturating_add(ancestor.allocated, allocated_);
    ancestor.files += files_;
  }
}

void ScanData::unlink_item(ItemId id) {
  const auto unlinked = static_cast<uint32_t>(id);
  ScanItem& folder = items[items[unlinked].parent];
  uint32_t previous = kNoItem;
  for (uint32_t at = folder.first_child; at != kNoItem && at != unlinked; at = items[at].next_sibling) {
    previous = at;
  }
  const uint32_t next = items[unlinked].next_sibling;
  if (previous == kNoItem) {
    if (folder.first_child == unlinked) folder.first_child = next;
  } else {
    items[previous].next_sibling = next;
  }
  // The last of the list is now the one before it, or the list is empty.
  if (last_added_ == unlinked) last_added_ = previous;
  items[unlinked].next_sibling = kNoItem;
}

std::string ScanData::native_path(ItemId id) const {
  size_t depth = 0;
  size_t length = root_path.size();
  for (uint32_t at = static_cast<uint32_t>(id); at != 0; at = items[at].parent) {
    ++depth;
    length += name(items[at]).size() + 1;
  }
  std::vector<std::string_view> names;
  names.reserve(depth);
  for (uint32_t at = static_cast<uint32_t>(id); at != 0; at = items[at].parent) {
    names.push_back(name(items[at]));
  }
  if (names.empty()) return root_path;
  std::string path = join_path(root_path, names.back());
  path.reserve(length);
  names.pop_back();
  for (auto at = names.rbegin(); at != names.rend(); ++at) append_name(path, *at);
  return path;
}

void ScanData::append_name(std::string& path, std::string_view name) {
  // Only the root's path can end with a separator, so below it the joined
  // name is appended in place: joined to an empty folder, a name is the
  // separator followed by the name. Copying the whole path at every level
  // would cost the square of the depth.
  path += join_path("", name);
}

namespace {

ItemView snapshot_with_path(const ScanData& scan, ItemId id, std::string native_path) {
  const ScanItem& item = scan.items[id];
  ItemView view;
  view.id = id;
  if (item.parent != kNoItem) view.parent = item.parent;
  view.name = display_form(scan.name(item));
  view.native_path = std::move(native_path);
  view.path = display_form(view.native_path);
  view.directory = item.directory;
  view.logical = item.logical;
  view.allocated = item.allocated;
  view.files = item.files;
  if (item.note.has_value()) view.note = item.note.text();
  view.modified = item.modified;
  view.identity = item.identity;
  return view;
}

}  // namespace

ItemView snapshot_item(const ScanData& scan, ItemId id) { return snapshot_with_path(scan, id, scan.native_path(id)); }

std::vector<ItemView> snapshot_ancestry(const ScanData& scan, ItemId id) {
  std::vector<ItemId> ids;
  for (uint32_t at = static_cast<uint32_t>(id); at != kNoItem; at = scan.items[at].parent) ids.push_back(at);
  std::vector<ItemView> views;
  views.reserve(ids.size());
  for (auto at = ids.rbegin(); at != ids.rend(); ++at) {
    std::string path;
    if (views.empty()) {
      path = scan.root_path;
    } else if (views.size() == 1) {
      path = join_path(views.back().native_path, scan.name(scan.items[*at]));
    } else {
      path = views.back().native_path;
      ScanData::append_name(path, scan.name(scan.items[*at]));
    }
    views.push_back(snapshot_with_path(scan, *at, std::move(path)));
  }
  return views;
}

Json to_json(const ItemView& item) {
  Json json = Json::object();
  json["id"] = item.id;
  json["parent"] = item.parent ? Json(*item.parent) : Json(nullptr);
  json["name"] = item.name;
  json["path"] = item.path;
  json["directory"] = item.directory;
  json["logical"] = item.logical;
  json["allocated"] = item.allocated;
  json["files"] = item.files;
  json["note"] = item.note ? Json(*item.note) : Json(nullptr);
  json["modified"] = item.modified;
  return json;
}

Json to_json(const std::optional<DriveInfo>& drive) {
  if (!drive) return nullptr;
  Json json = Json::object();
  json["path"] = drive->path;
  json["total"] = drive->total;
  json["free"] = drive->free;
  return json;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint64_t elapsed_ms_between(SteadyTime started, SteadyTime now) {
  if (now < started) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
}

}  // namespace heathmoor
