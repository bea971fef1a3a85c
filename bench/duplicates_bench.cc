// Scans one folder and compares its files through the program's own command
// path, as the page does: start_scan and scan_status until the scan is
// complete, then start_comparison and comparison_status until the comparison
// is complete (with --counters-only, its groups only at the end). Prints one JSON line: the times, the comparison's counters,
// the bytes this process read during the comparison, its peak RSS and every
// group as the hex bytes of its native paths (so that names which are not
// UTF-8 stay exact). bench/duplicates runs it beside the peer tools.

#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "base/app_state.h"
#include "base/json.h"
#include "base/runtime.h"
#include "command_call.h"
#include "platform/platform.h"
#include "scan/scan_commands.h"

namespace heathmoor {
namespace {

// The scan's progress is polled often, so its end is seen within 50 ms.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// The comparison's status is asked for as the page asks for it, 300 ms after
// each answer and only for the groups not yet received. Its end is seen
// sooner, by the scan's busy flag, which the comparison clears last.
constexpr auto kStatusInterval = std::chrono::milliseconds(300);
constexpr auto kEndInterval = std::chrono::milliseconds(2);

using Clock = std::chrono::steady_clock;

std::string call_text(CommandHandler& handler, std::string_view name, const Json& args) {
  Result<std::string> result = bench::call_command(handler, name, args.dump());
  if (!result) throw std::runtime_error(std::string(name) + ": " + result.error().text);
  return std::move(*result);
}

Json call(CommandHandler& handler, std::string_view name, const Json& args) {
  return Json::parse(call_text(handler, name, args));
}

// Polls command until the phase differs from `running`; answers the last
// status. A status still running is only searched, not parsed.
Json wait_while(CommandHandler& handler, std::string_view command, const Json& args, std::string_view running) {
  const std::string still_running = "\"phase\":\"" + std::string(running) + "\"";
  while (true) {
    std::string status = call_text(handler, command, args);
    if (status.find(still_running) == std::string::npos) return Json::parse(status);
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A counter of /proc/self/status or /proc/self/io, by its label.
uint64_t proc_self(const std::string& file, const std::string& label) {
  std::ifstream in("/proc/self/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(label, 0) == 0) return std::stoull(line.substr(label.size()));
  }
  return 0;
}

// The ids of each group's items, in order: all that the report needs of a
// group, so the driver's own memory does not grow with what it was sent.
using GroupIds = std::vector<std::vector<uint64_t>>;

void keep_groups(const Json& status, GroupIds& groups) {
  for (const Json& group : status.at("groups")) {
    std::vector<uint64_t>& ids = groups.emplace_back();
    for (const Json& item : group.at("items")) ids.push_back(item.at("id").get<uint64_t>());
  }
}

// A comparison status of which each item keeps only its "id": the driver's
// own memory stays small beside the comparison it measures.
Json parse_status(const std::string& text) {
  // Depths: 1 the status, 2 its groups, 3 a group, 4 its items, 5 an item.
  const Json::parser_callback_t only_item_ids = [](int depth, Json::parse_event_t event, Json& parsed) {
    return !(depth == 5 && event == Json::parse_event_t::key && parsed != "id");
  };
  return Json::parse(text, only_item_ids);
}

// How the comparison's status is asked for while it runs.
enum class Polls {
  // As the page does: each time for the groups not held yet.
  as_the_page,
  // For the counters alone ("firstGroup" past every group), the groups only
  // once it has ended: the process's peak is then the comparison's own,
  // without the answers that carry its groups.
  counters_only,
};

// Asks for the comparison's status every 300 ms until the comparison has
// ended; answers the final status and fills groups with every group.
// ended_peak_rss_kib: this process's peak RSS when the comparison had
// ended, before the final status was asked for.
Json wait_for_comparison(CommandHandler& handler, AppState& app, uint64_t scan_id, Polls polls, GroupIds& groups,
                         uint64_t& ended_peak_rss_kib) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id);
  if (!scan) throw std::runtime_error(scan.error().text);
  while (true) {
    const Clock::time_point next_status = Clock::now() + kStatusInterval;
    const bool ended = !(*scan)->data.lock()->busy;
    if (ended) ended_peak_rss_kib = proc_self("status", "VmHWM:");
    const uint64_t first_group = polls == Polls::counters_only && !ended ? UINT64_MAX : groups.size();
    const Json args = {{"scanId", scan_id}, {"firstGroup", first_group}};
    Json status = parse_status(call_text(handler, "comparison_status", args));
    keep_groups(status, groups);
    if (ended) return status;
    while (Clock::now() < next_status && (*scan)->data.lock()->busy) std::this_thread::sleep_for(kEndInterval);
  }
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Each group's native paths, read from the scan by the items' ids.
Json native_groups(AppState& app, uint64_t scan_id, const GroupIds& groups) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id);
  if (!scan) throw std::runtime_error(scan.error().text);
  auto data = (*scan)->data.lock();
  Json all = Json::array();
  for (const std::vector<uint64_t>& ids : groups) {
    Json paths = Json::array();
    for (uint64_t id : ids) paths.push_back(hex(data->native_path(id)));
    all.push_back(std::move(paths));
  }
  return all;
}

int run(const std::string& folder, Polls polls) {
  AppState app;
  Runtime runtime;
  CommandHandler handler(app, default_platform(), runtime);

  const Clock::time_point scan_start = Clock::now();
  const uint64_t scan_id = call(handler, "start_scan", {{"path", folder}}).get<uint64_t>();
  const Json args = {{"scanId", scan_id}};
  const Json scan = wait_while(handler, "scan_status", args, "scanning");
  if (scan.at("phase") != "complete") throw std::runtime_error("the scan ended " + scan.at("phase").dump());
  const std::chrono::duration<double> scan_s = Clock::now() - scan_start;

  const uint64_t scan_peak_rss_kib = proc_self("status", "VmHWM:");
  const uint64_t read_before = proc_self("io", "rchar: ");
  const Clock::time_point compare_start = Clock::now();
  call(handler, "start_comparison", args);
  uint64_t compare_peak_rss_kib = 0;
  GroupIds groups;
  const Json status = wait_for_comparison(handler, app, scan_id, polls, groups, compare_peak_rss_kib);
  const std::chrono::duration<double> compare_s = Clock::now() - compare_start;
  const uint64_t read_bytes = proc_self("io", "rchar: ") - read_before;
  if (status.at("phase") != "complete") throw std::runtime_error("the comparison ended " + status.at("phase").dump());

  const Json report = {
      {"scan_s", scan_s.count()},
      {"compare_s", compare_s.count()},
      {"entries", scan.at("visited").get<uint64_t>() + 1},
      {"candidates", status.at("candidates")},
      {"checked", status.at("checked")},
      {"skipped", status.at("skipped")},
      {"compare_read_bytes", read_bytes},
      {"scan_peak_rss_kib", scan_peak_rss_kib},
      {"compare_peak_rss_kib", compare_peak_rss_kib},
      {"peak_rss_kib", proc_self("status", "VmHWM:")},
      {"groups", native_groups(app, scan_id, groups)},
  };
  std::cout << report.dump() << "\n";
  return 0;
}

}  // namespace
}  // namespace heathmoor

int main(int argc, char** argv) {
  using heathmoor::Polls;
  const bool counters_only = argc == 3 && std::string_view(argv[2]) == "--counters-only";
  if (argc != 2 && !counters_only) {
    std::cerr << "usage: duplicates_bench FOLDER [--counters-only]\n";
    return 2;
  }
  heathmoor::adapt_to_process_limits();  // as the program does at start
  try {
    return heathmoor::run(argv[1], counters_only ? Polls::counters_only : Polls::as_the_page);
  } catch (const std::exception& failure) {
    std::cerr << "duplicates_bench: " << failure.what() << "\n";
    return 1;
  }
}
