#include "duplicates/comparison_candidates.h"

#include <algorithm>
#include <map>
#include <unordered_map>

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
      if (item.directory || item.logical == 0 || !item.identity) continue;
      if (item.note.has_value() && !item.note.text().starts_with(kHardLinkNotePrefix)) continue;
      files.push_back(Facts{static_cast<uint32_t>(id), item.logical, *item.identity});
    }
  }
  // A file of several names is one candidate, under its first path; its
  // later paths wait beside it, as that first one may lie in a trash, which
  // is asked outside the lock.
  std::unordered_map<FileIdentity, uint32_t, IdentityHash> first_path;  // its id, by identity
  std::unordered_map<uint32_t, std::vector<uint32_t>> later_ids;       // by the first path's id
  std::map<uint64_t, std::vector<uint32_t>> ids_by_size;
  for (const Facts& file : files) {
    const auto [first, added] = first_path.try_emplace(file.identity, file.id);
    if (added) {
      ids_by_size[file.logical].push_back(file.id);
    } else {
      later_ids[first->second].push_back(file.id);
    }
  }
  std::erase_if(ids_by_size, [](const auto& group) { return group.second.size() < 2; });
  files = {};
  first_path = {};

  Candidates candidates;
  candidates.groups.reserve(ids_by_size.size());
  // The files that share a size lie mostly in few folders: each folder's
  // path is built once, not again for every file in it.
  std::unordered_map<uint32_t, uint32_t> folder_index;  // by the folder's item id
  std::optional<Guarded<ScanData>::Reading> data;
  size_t copied = 0;
  auto copy = [&](uint32_t id) {
    if (copied++ % kCopiesPerHold == 0) {
      data.reset();
      if (cancel.load()) return std::optional<Candidate>();
      data.emplace(scan.data.read());
    }
    const ScanItem& item = (*data)->items[id];
    const auto [folder, added] =
        folder_index.try_emplace(item.parent, static_cast<uint32_t>(candidates.folders.size()));
    if (added) candidates.folders.push_back((*data)->native_path(item.parent));
    return std::optional<Candidate>(Candidate{id, folder->second, (*data)->name(item), item.logical, item.allocated,
                                              item.files, item.modified, *item.identity});
  };
  for (const auto& [size, ids] : ids_by_size) {
    SizeGroup& group = candidates.groups.emplace_back();
    group.size = size;
    group.files.reserve(ids.size());
    for (uint32_t id : ids) {
      std::optional<Candidate> file = copy(id);
      if (!file) return {};
      group.files.push_back(*file);
      const auto later = later_ids.find(id);
      if (later == later_ids.end()) continue;
      std::vector<Candidate>& paths = candidates.later_paths[id];
      for (uint32_t later_id : later->second) {
        std::optional<Candidate> path = copy(later_id);
        if (!path) return {};
        paths.push_back(*path);
      }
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
  // The path that stands for the candidate's file: its own, or else the
  // first later one outside every trash; nothing when all lie in one.
  auto outside_trash = [&](const Candidate& file) -> const Candidate* {
    if (!in_trash(file)) return &file;
    const auto later = candidates.later_paths.find(file.id);
    if (later == candidates.later_paths.end()) return nullptr;
    for (const Candidate& path : later->second) {
      if (!in_trash(path)) return &path;
    }
    return nullptr;
  };
  for (SizeGroup& group : candidates.groups) {
    size_t kept = 0;
    bool moved = false;  // a later path stands in: the group may be out of id order
    for (const Candidate& file : group.files) {
      const Candidate* standing = outside_trash(file);
      if (!standing) continue;
      moved = moved || standing != &file;
      group.files[kept++] = *standing;
    }
    group.files.resize(kept);
    if (moved) {
      std::sort(group.files.begin(), group.files.end(),
                [](const Candidate& a, const Candidate& b) { return a.id < b.id; });
    }
    group.digests.resize(group.files.size());
  }
  candidates.later_paths = {};
  std::erase_if(candidates.groups, [](const SizeGroup& group) { return group.files.size() < 2; });
}

}  // namespace heathmoor
