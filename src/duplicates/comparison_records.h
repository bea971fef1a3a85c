#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "scan/scan_records.h"

namespace heathmoor {

enum class ComparisonPhase { comparing, complete, cancelled };
// What the worker is doing; at the end it equals the final phase.
enum class ComparisonStage { preparing, hashing, verifying, complete, cancelled };
// Why a run that nobody stopped ended cancelled: the program itself could
// not go on, which says nothing about the files.
enum class ComparisonFailure { none, out_of_memory, too_many_open_files, unexpected };

std::string_view phase_text(ComparisonPhase phase);
std::string_view stage_text(ComparisonStage stage);
// "Comparison stopped: ..." for each failure but none.
std::string_view failure_text(ComparisonFailure failure);

// One copy in a duplicate group: the facts of its scan item as the
// comparison saw them, which open_unchanged checks again before the file is
// read. Its name, folder and paths are not kept: a scan's items never change
// name or folder, so item_view makes them again from the scan, and a copy
// costs no allocation of its own however many groups a comparison finds.
struct DuplicateCopy {
  ItemId id = 0;
  uint64_t allocated = 0;
  uint64_t files = 0;
  uint64_t modified = 0;
  FileIdentity identity;
};

// Files with identical contents. items holds the reference copy first, then
// every copy that matched it byte for byte, by display path; always 2 or
// more.
struct DuplicateGroup {
  uint64_t id = 0;     // position in its comparison's groups
  uint64_t bytes = 0;  // size of one copy: every copy's logical size
  std::vector<DuplicateCopy> items;
};

// The ItemView of a group's copy, as the comparison saw it, native path and
// identity included. Requires: the scan's mutex is held; scan is the one
// that the group's comparison compared.
ItemView item_view(const ScanData& scan, const DuplicateGroup& group, const DuplicateCopy& copy);

// The part of a comparison that its mutex guards. Only the comparison
// worker writes it, after the record was created.
//
// Invariants: checked <= candidates once candidates is set; groups[i].id ==
// i; once the worker has ended, stage equals phase and current_file is
// empty while file_bytes and file_total keep the last file's values.
struct ComparisonData {
  ComparisonPhase phase = ComparisonPhase::comparing;
  uint64_t checked = 0;     // candidates whose hashing was attempted
  uint64_t candidates = 0;  // files taking part; set once, after grouping by size
  uint64_t skipped = 0;     // files that could not be opened or read
  std::vector<DuplicateGroup> groups;  // in the order they were confirmed
  ComparisonStage stage = ComparisonStage::preparing;
  std::string current_file;  // name of the file in work
  uint64_t file_bytes = 0;   // of the current file, hashed or compared so far
  uint64_t file_total = 0;   // the current file's recorded size
  ComparisonFailure failure = ComparisonFailure::none;  // set with the final phase
};

// One duplicate comparison of one scan, shared by the comparison slot, its
// worker thread and the commands that read it.
struct ComparisonState {
  explicit ComparisonState(ScanId scan_id) : scan_id(scan_id) {}

  const ScanId scan_id;
  // Set once by cancel_comparison; read by the worker without the mutex.
  std::atomic<bool> cancel{false};
  Guarded<ComparisonData> data;
};

// What comparison_status answers: a copy of every field of one comparison,
// of its groups those from the first one asked for on.
struct ComparisonStatus {
  ScanId scan_id = 0;
  ComparisonData data;
};

// Keys "id", "bytes", "items" (ItemView objects), in that order. Requires:
// as item_view.
Json to_json(const DuplicateGroup& group, const ScanData& scan);
// Keys "scanId", "phase", "checked", "candidates", "skipped", "groups",
// "stage", "currentFile", "fileBytes", "fileTotal", in that order, then
// "error" with the failure's text for a run that ended by a failure.
// Requires: as item_view.
Json to_json(const ComparisonStatus& status, const ScanData& scan);

}  // namespace heathmoor
