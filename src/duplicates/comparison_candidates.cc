#include "duplicates/comparison_candidates.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/guarded.h"
#include "platform/paths.h"

namespace heathmoor {
namespace {

struct IdentityHash {
  size_t operator()(const FileIdentity& identity) const {
    return std::hash<uint64_t>()(identity.file_index * 0x9E3779B97F4A7C15ULL ^ identity.volume_serial);
  }
};

// Candidates copied under one hold of the scan's lock: get_view and the
// other commands that read the scan wait for it meanwhile.
constexpr size_t kCopiesPerHold = 4096;

}  // namespace

std::string Candidates::native_path(const Candidate& file) const { return join_path(folders[file.folder], file.name); }

ItemView Candidates::to_open(const Candidate& file) const {
  ItemView view;
  view.logical = file.logical;
  view.modified = file.modified;
  view.native_path = native_path(file);
  view.identity = file.identity;
  return view;
}

Candidates collect_candidates(ScanState& scan, const std::atomic<bool>& cancel) {
  struct Facts {
    uint32_t id;
    uint64_t logical;
    FileIdentity identity;
  };
  // The lock is held only for copying: the compact facts of every file
  // first, then the candidates among those that share a size, a few
  // thousand at a time, so that a tree where nearly every file shares its
  // size keeps the other readers of the scan waiting for moments, not for
  // the whole copy. The items cannot change in between: the busy flag keeps
  // recycling and new scans away.
  std::vector<Facts> files;
  {
    auto data = scan.data.read();
    for (size_t id = 0; id < data->items.size(); ++id) {
      const ScanItem& item = data->items[id];
      if (item.directory || item.note.has_value() || item.logical == 0 || !item.identity) continue;
      files.push_back(Facts{static_cast<uint32_t>(id), item.logical, *item.identity});
    }
  }
  std::unordered_set<FileIdentity, IdentityHash> seen;
  std::map<uint64_t, std::vector<uint32_t>> ids_by_size;
  for (const Facts& file : files) {
    if (seen.insert(file.identity).second) ids_by_size[file.logical].push_back(file.id);
  }
  std::erase_if(ids_by_size, [](const auto& group) { return group.second.size() < 2; });
  files = {};
  seen = {};

  Candidates candidates;
  candidates.groups.reserve(ids_by_size.size());
  // The files that share a size lie mostly in few folders: each folder's
  // path is built once, not again for every file in it.
  std::unordered_map<uint32_t, uint32_t> folder_index;  // by the folder's item id
  std::optional<Guarded<ScanData>::Reading> data;
  size_t copied = 0;
  for (const auto& [size, ids] : ids_by_size) {
    SizeGroup& group = candidates.groups.emplace_back();
    group.size = size;
    group.files.reserve(ids.size());
    for (uint32_t id : ids) {
      if (copied++ % kCopiesPerHold == 0) {
        data.reset();
        if (cancel.load()) return {};
        data.emplace(scan.data.read());
      }
      const ScanItem& item = (*data)->items[id];
      const auto [folder, added] =
          folder_index.try_emplace(item.parent, static_cast<uint32_t>(candidates.folders.size()));
      if (added) candidates.folders.push_back((*data)->native_path(item.parent));
      group.files.push_back(Candidate{id, folder->second, (*data)->name(item), item.logical, item.allocated, item.files,
                                      item.modified, *item.identity});
    }
    group.digests.resize(ids.size());
  }
  return candidates;
}

// Lying inside a trash is a matter of the folder that holds the file, and
// asking costs system calls for every level of the path, so it is asked
// once per folder; on a tree of many folders that is still a lookup for
// nearly every file, so the cancel flag is read before each.
void drop_files_in_trash(Platform& os, const std::atomic<bool>& cancel, Candidates& candidates) {
  std::vector<std::optional<bool>> folder_in_trash(candidates.folders.size());
  auto in_trash = [&](const Candidate& file) {
    if (cancel.load()) return true;
    std::optional<bool>& known = folder_in_trash[file.folder];
    if (!known) known = os.is_in_trash(candidates.native_path(file));
    return *known;
  };
  for (SizeGroup& group : candidates.groups) {
    std::erase_if(group.files, in_trash);
    group.digests.resize(group.files.size());
  }
  std::erase_if(candidates.groups, [](const SizeGroup& group) { return group.files.size() < 2; });
}

}  // namespace heathmoor
