#include "duplicates/comparison_records.h"

namespace heathmoor {

std::string_view phase_text(ComparisonPhase phase) {
  switch (phase) {
    case ComparisonPhase::comparing: return "comparing";
    case ComparisonPhase::complete: return "complete";
    case ComparisonPhase::cancelled: return "cancelled";
  }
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

Json to_json(const DuplicateGroup& group) {
  Json items = Json::array();
  for (const ItemView& item : group.items) items.push_back(to_json(item));
  Json json = Json::object();
  json["id"] = group.id;
  json["bytes"] = group.bytes;
  json["items"] = std::move(items);
  return json;
}

Json to_json(const std::vector<DuplicateGroup>& groups) {
  Json json = Json::array();
  for (const DuplicateGroup& group : groups) json.push_back(to_json(group));
  return json;
}

Json to_json(const ComparisonStatus& status) {
  const ComparisonData& data = status.data;
  Json json = Json::object();
  json["scanId"] = status.scan_id;
  json["phase"] = phase_text(data.phase);
  json["checked"] = data.checked;
  json["candidates"] = data.candidates;
  json["skipped"] = data.skipped;
  json["groups"] = to_json(data.groups);
  json["stage"] = stage_text(data.stage);
  json["currentFile"] = data.current_file;
  json["fileBytes"] = data.file_bytes;
  json["fileTotal"] = data.file_total;
  return json;
}

}  // namespace heathmoor
