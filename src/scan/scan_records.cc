#include "scan/scan_records.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/paths.h"

namespace heathmoor {
namespace {

// Names share large pages, as the items do.
constexpr size_t kNameBlockBytes = kLargePageBytes;

}  // namespace

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::scanning: return "scanning";
    case Phase::complete: return "complete";
    case Phase::cancelled: return "cancelled";
  }
  return "scanning";
}

Note Note::of(std::string_view text) {
  // A node-based set never moves its strings, so the pointers stay valid.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard lock(mutex);
  auto found = texts.find(text);
  if (found == texts.end()) found = texts.emplace(text).first;
  return Note(&*found);
}

ScanData::ScanData(std::string root_path, ScanItem root) : root_path(std::move(root_path)) {
  root.name = store_name(root.name);
  items.push_back(root);
}

std::string_view ScanData::store_name(std::string_view name) {
  if (name_blocks_.empty() || name_block_used_ + name.size() > kNameBlockBytes) {
    const size_t bytes = std::max(kNameBlockBytes, name.size());
    name_blocks_.emplace_back(static_cast<char*>(allocate_large_block(bytes)), GiveBackNames{bytes});
    name_block_used_ = 0;
  }
  char* place = name_blocks_.back().get() + name_block_used_;
  std::memcpy(place, name.data(), name.size());
  name_block_used_ += name.size();
  return std::string_view(place, name.size());
}

ItemId ScanData::add_item(ItemId parent, ScanItem item) { return FolderAppend(*this, parent).add(item); }

ItemId ScanData::FolderAppend::add(ScanItem item) {
  const auto id = static_cast<uint32_t>(scan_.items.size());
  item.name = scan_.store_name(item.name);
  item.parent = folder_;
  item.first_child = item.last_child = item.next_sibling = kNoItem;
  scan_.items.push_back(item);

  ScanItem& folder = scan_.items[folder_];
  if (folder.last_child == kNoItem) {
    folder.first_child = id;
  } else {
    scan_.items[folder.last_child].next_sibling = id;
  }
  folder.last_child = id;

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

std::string ScanData::native_path(ItemId id) const {
  size_t depth = 0;
  size_t length = root_path.size();
  for (uint32_t at = static_cast<uint32_t>(id); at != 0; at = items[at].parent) {
    ++depth;
    length += items[at].name.size() + 1;
  }
  std::vector<std::string_view> names;
  names.reserve(depth);
  for (uint32_t at = static_cast<uint32_t>(id); at != 0; at = items[at].parent) {
    names.push_back(items[at].name);
  }
  if (names.empty()) return root_path;
  std::string path = join_path(root_path, names.back());
  path.reserve(length);
  names.pop_back();
  for (auto name = names.rbegin(); name != names.rend(); ++name) append_name(path, *name);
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
  view.name = display_form(item.name);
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
      path = join_path(views.back().native_path, scan.items[*at].name);
    } else {
      path = views.back().native_path;
      ScanData::append_name(path, scan.items[*at].name);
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
