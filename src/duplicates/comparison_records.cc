/*
 * Turns comparison records into the texts and JSON that status answers carry. Phases, stages and
 * failures map to fixed strings, and each duplicate copy's item view is rebuilt from its scan's
 * item plus the facts the comparison recorded. to_json of a status writes each group through
 * to_json of the group, which writes each copy through item_view, so every JSON call reads the
 * scan and needs its mutex held.
 */
#include "duplicates/comparison_records.h"

namespace heathmoor {

std::string_view phase_text(ComparisonPhase phase) {
  switch (phase) {
    case ComparisonPhase::comparing: return "comparing";
    case ComparisonPhase::complete: return "complete";
    case ComparisonPhase::cancelled: return "cancelled";
  }
  // Reached only for a value outside the enumerators, which is answered as "comparing".
  return "comparing";
}

std::string_view stage_text(ComparisonStage stage) {
  switch (stage) {
    case ComparisonStage::preparing: return "preparing";
    case ComparisonStage::hashing: return "hashing";
    case ComparisonStage::verifying: return "verifying";
    case ComparisonStage::complete: return "complete";
    case ComparisonStage::cancelled: return "cancelled";
  }
  return "preparing";
}

std::string_view failure_text(ComparisonFailure failure) {
  switch (failure) {
    // none falls through to the empty text below; to_json of a status never asks for it.
    case ComparisonFailure::none: break;
    case ComparisonFailure::out_of_memory: return "Comparison stopped: out of memory";
    case ComparisonFailure::too_many_open_files: return "Comparison stopped: too many open files";
    case ComparisonFailure::unexpected: return "Comparison stopped: an unexpected failure";
  }
  return "";
}

ItemView item_view(const ScanData& scan, const DuplicateGroup& group, const DuplicateCopy& copy) {
  // The scan supplies name, folder and paths; the lines below replace the sizes and facts with
  // those the comparison saw, the logical size being the group's since every copy shares it.
  ItemView view = snapshot_item(scan, copy.id);
  view.logical = group.bytes;
  view.allocated = copy.allocated;
  view.files = copy.files;
  view.modified = copy.modified;
  view.identity = copy.identity;
  // A copy had no note but the hard-link note when it was compared, which
  // open_unchanged would refuse; recycling it gives the item one.
  view.note.reset();
  return view;
}

Json to_json(const DuplicateGroup& group, const ScanData& scan) {
  Json items = Json::array();
  for (const DuplicateCopy& copy : group.items) items.push_back(to_json(item_view(scan, group, copy)));
  Json json = Json::object();
  json["id"] = group.id;
  json["bytes"] = group.bytes;
  json["items"] = std::move(items);
  return json;
}

Json to_json(const ComparisonStatus& status, const ScanData& scan) {
  const ComparisonData& data = status.data;
  Json json = Json::object();
  json["scanId"] = status.scan_id;
  json["phase"] = phase_text(data.phase);
  json["checked"] = data.checked;
  json["candidates"] = data.candidates;
  json["skipped"] = data.skipped;
  json["groups"] = Json::array();
  // Writes whatever groups the status copy holds, already cut to those from the first one asked.
  for (const DuplicateGroup& group : data.groups) json["groups"].push_back(to_json(group, scan));
  json["stage"] = stage_text(data.stage);
  json["currentFile"] = data.current_file;
  json["fileBytes"] = data.file_bytes;
  json["fileTotal"] = data.file_total;
  // Added last and only for a failed run, so the other keys keep their order.
  if (data.failure != ComparisonFailure::none) json["error"] = failure_text(data.failure);
  return json;
}

}  // namespace heathmoor
