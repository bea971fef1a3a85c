#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "duplicates/comparison_records.h"
#include "duplicates/sha256.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

namespace heathmoor {

// What a comparison keeps of a candidate: the facts that open_unchanged
// checks and a group records, its folder and its name. The name points into
// the scan's name store, which neither moves nor changes while the
// comparison holds the scan busy; a path is put together only where one is
// needed (opening the file, the order of a digest group). So a candidate
// costs no allocation of its own, however many of the scan's files share a
// size.
struct Candidate {
  uint32_t id = 0;
  uint32_t folder = 0;  // in Candidates::folders
  std::string_view name;
  uint64_t logical = 0;
  uint64_t allocated = 0;
  uint64_t files = 0;
  uint64_t modified = 0;
  FileIdentity identity;

  DuplicateCopy copy() const { return DuplicateCopy{id, allocated, files, modified, identity}; }
};

// The candidates of one size shared by two or more, and what becomes of them.
struct SizeGroup {
  uint64_t size = 0;
  std::vector<Candidate> files;  // in candidate order
  std::vector<std::optional<Sha256Digest>> digests;  // by file; nothing for a file that failed
  std::vector<DuplicateGroup> confirmed;  // in digest order, ids given when recorded
};

struct Candidates {
  std::vector<std::string> folders;  // native paths of the folders that hold candidates
  std::vector<SizeGroup> groups;     // by ascending size
  // The later scanned paths of a candidate's file (its hard links), by the
  // candidate's id, in id order; only until the trash has been asked.
  std::unordered_map<uint32_t, std::vector<Candidate>> later_paths;

  std::string native_path(const Candidate& file) const;
  // What open_unchanged reads of the item.
  ItemView to_open(const Candidate& file) const;
};

// The scan's files that could have a copy: no folders, no notes but the
// hard-link note, none empty, one path per identity (the lowest item id,
// with the file's later paths beside it in later_paths), grouped by size in
// ascending size, only sizes shared by two or more files. Holds the scan's
// lock only for copying, a few thousand candidates at a time, so that the
// other readers of the scan wait for moments. Nothing once the cancel flag
// is seen between those holds.
//
// Requires: the scan's busy flag is set, so its items do not change.
Candidates collect_candidates(ScanState& scan, const std::atomic<bool>& cancel);

// Leaves out every path that lies in a trash: kept as a group's reference
// copy, such a file would let the only copy outside the trash follow it
// there. A file stands in the comparison for its first scanned path outside
// every trash, so a candidate in a trash gives way to the first of its later
// paths that lies outside one, and is left out without one; size groups
// that keep fewer than two files go, and later_paths is emptied. Asks the
// platform once per folder, outside the scan's lock; the cancel flag is read
// before each question, and once it is seen no group is left.
void drop_files_in_trash(Platform& os, const std::atomic<bool>& cancel, Candidates& candidates);

}  // namespace heathmoor
