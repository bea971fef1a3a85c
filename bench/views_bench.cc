// Times get_view through the program's own command path on a scanned tree,
// and measures how much a page that polls get_view while the scan runs
// slows that scan; then times the views of the children of one large folder,
// the only folder of a second tree. bench/views runs it; the last output
// line is JSON.
//
//   views_bench TREE FLAT_TREE [--samples N] [--rounds R]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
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

namespace heathmoor {
namespace {

using Clock = std::chrono::steady_clock;

// The page's rhythm: it asks again 350 ms after each answer.
constexpr auto kPagePollInterval = std::chrono::milliseconds(350);
// How often this driver looks for the end of a scan: short against a scan
// of a large tree, too rare to cost the scan anything.
constexpr auto kStatusInterval = std::chrono::milliseconds(5);

class Backend {
 public:
  Backend() : handler_(app_, default_platform(), runtime_) {}

  Json call(std::string_view name, const Json& args) {
    Result<std::string> result = bench::call_command(handler_, name, args.dump());
    if (!result) throw std::runtime_error(std::string(name) + ": " + result.error().text);
    return Json::parse(*result);
  }

  uint64_t start_scan(const std::string& path) { return call("start_scan", {{"path", path}}).get<uint64_t>(); }

  Json status(uint64_t scan_id) { return call("scan_status", {{"scanId", scan_id}}); }

  void wait_for_scan(uint64_t scan_id) {
    while (status(scan_id).at("phase") == "scanning") std::this_thread::sleep_for(kStatusInterval);
  }

 private:
  AppState app_;
  Runtime runtime_;
  CommandHandler handler_;
};

// One kind of query, 60 items a page; by default the page's own: by logical
// size, largest first.
struct QueryKind {
  std::string name;
  uint64_t page = 0;
  std::string search = {};
  std::string extension = {};
  uint64_t older_days = 0;
  uint64_t min_size = 0;
  std::string sort = "size";
  bool descending = true;
};

// With `recursive` every file below the folder, as the page asks for the
// scanned folder; otherwise the folder's children.
Json view_query(uint64_t scan_id, uint64_t folder, bool recursive, const QueryKind& kind) {
  return Json{{"scanId", scan_id},         {"folder", folder},          {"search", kind.search},
              {"extension", kind.extension}, {"minSize", kind.min_size},  {"sort", kind.sort},
              {"descending", kind.descending}, {"offset", kind.page * 60}, {"limit", 60},
              {"recursive", recursive},    {"allocated", false},        {"olderDays", kind.older_days}};
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One scan from start to "complete"; with `poll_page` a second thread asks
// for the first page 350 ms after each answer, as the page does, for as long
// as the scan runs. Answers the scan's wall time and the number of polls.
std::pair<double, int> timed_scan(const std::string& path, bool poll_page) {
  Backend backend;
  const auto start = Clock::now();
  const uint64_t scan_id = backend.start_scan(path);
  std::atomic<bool> done{false};
  int polls = 0;
  std::thread poller;
  if (poll_page) {
    poller = std::thread([&] {
      while (!done) {
        backend.call("get_view", {{"query", view_query(scan_id, 0, true, {.name = "page0"})}});
        ++polls;
        const auto wake = Clock::now() + kPagePollInterval;
        while (!done && Clock::now() < wake) std::this_thread::sleep_for(kStatusInterval);
      }
    });
  }
  backend.wait_for_scan(scan_id);
  const double wall = seconds_since(start);
  done = true;
  if (poller.joinable()) poller.join();
  return {wall, polls};
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Times `samples` calls of each kind of view of one folder, after one more
// that warms the caches and gives the number of matches. Answers
// {"matches", "p50_ms", "p95_ms"} by kind name, and "p95_ms_max".
Json time_views(Backend& backend, uint64_t scan_id, uint64_t folder, bool recursive,
                const std::vector<QueryKind>& kinds, int samples) {
  Json p50 = Json::object(), p95 = Json::object(), totals = Json::object();
  double p95_max = 0;
  for (const QueryKind& kind : kinds) {
    const Json args = {{"query", view_query(scan_id, folder, recursive, kind)}};
    std::vector<double> times;
    for (int sample = 0; sample <= samples; ++sample) {
      const auto start = Clock::now();
      const Json view = backend.call("get_view", args);
      const double ms = seconds_since(start) * 1000;
      if (sample == 0) {
        totals[kind.name] = view.at("total");
      } else {
        times.push_back(ms);
      }
    }
    p50[kind.name] = median(times);
    p95[kind.name] = percentile(times, 0.95);
    p95_max = std::max(p95_max, percentile(times, 0.95));
    std::cerr << kind.name << ": total " << totals[kind.name] << ", p50 " << p50[kind.name] << " ms, p95 "
              << p95[kind.name] << " ms\n";
  }
  return {{"matches", totals}, {"p50_ms", p50}, {"p95_ms", p95}, {"p95_ms_max", p95_max}};
}

// The page's own views of the scanned tree: every file below its root.
const std::vector<QueryKind> kTreeKinds = {
    {.name = "page0"},
    {.name = "page100", .page = 100},
    {.name = "page1000", .page = 1000},
    {.name = "search_ascii_page0", .search = "report"},
    {.name = "search_ascii_page100", .page = 100, .search = "report"},
    {.name = "search_unicode_page0", .search = "\u00C9"},
    {.name = "extension_page0", .extension = ".JPG"},
    {.name = "extension_page100", .page = 100, .extension = ".JPG"},
    {.name = "age_page0", .older_days = 3650},
    {.name = "age_page100", .page = 100, .older_days = 3650},
};

// The children of one folder of 100,000 files named f00000 to f99999, all
// empty: every sort key both ways (the sizes all tie), pages among the
// leading matches and far beyond them, each filter.
const std::vector<QueryKind> kFolderKinds = {
    {.name = "size_desc_page0"},
    {.name = "size_asc_page0", .descending = false},
    {.name = "name_asc_page0", .sort = "name", .descending = false},
    {.name = "name_desc_page0", .sort = "name"},
    {.name = "files_asc_page0", .sort = "files", .descending = false},
    {.name = "files_desc_page0", .sort = "files"},
    {.name = "size_desc_page100", .page = 100},
    {.name = "size_desc_page1000", .page = 1000},
    {.name = "name_asc_page1000", .page = 1000, .sort = "name", .descending = false},
    {.name = "search_page0", .search = "9"},
    {.name = "search_page100", .page = 100, .search = "9"},
    {.name = "extension_page0", .extension = ".JPG"},
    {.name = "min_size_page0", .min_size = 1},
    {.name = "age_page0", .older_days = 3650},
};

int run(const std::string& path, const std::string& flat_path, int samples, int rounds) {
  // A first scan fills the system's caches and is not counted. Then scans
  // alternate, unpolled and polled, in the order plain, polled, polled,
  // plain, ...: strict turns would give every slow turn of a machine whose
  // speed swings from one run to the next to the same kind. Each kind is
  // judged by its least disturbed (fastest) scan; the medians are reported
  // beside.
  std::cerr << "warm-up scan: " << timed_scan(path, false).first << " s\n";
  std::vector<double> plain, polled;
  int polls = 0;
  for (int round = 0; round < rounds; ++round) {
    for (bool poll_page : {round % 2 == 1, round % 2 == 0}) {
      auto [wall, count] = timed_scan(path, poll_page);
      (poll_page ? polled : plain).push_back(wall);
      polls += count;
    }
    std::cerr << "round " << round + 1 << ": scan " << plain.back() << " s, polled " << polled.back() << " s\n";
  }
  const double fastest_plain = *std::min_element(plain.begin(), plain.end());
  const double fastest_polled = *std::min_element(polled.begin(), polled.end());

  Json report;
  {
    Backend backend;
    const uint64_t scan_id = backend.start_scan(path);
    backend.wait_for_scan(scan_id);
    report = time_views(backend, scan_id, 0, true, kTreeKinds, samples);
    report["entries"] = backend.status(scan_id).at("visited").get<uint64_t>() + 1;
  }
  {
    Backend backend;
    const uint64_t scan_id = backend.start_scan(flat_path);
    backend.wait_for_scan(scan_id);
    const Json root = backend.call("get_view", {{"query", view_query(scan_id, 0, false, {.name = "root"})}});
    const uint64_t folder = root.at("items").at(0).at("id");
    Json folder_report = time_views(backend, scan_id, folder, false, kFolderKinds, samples);
    folder_report["children"] = root.at("items").at(0).at("files");
    report["folder"] = folder_report;
  }
  report.update({
      {"samples", samples},
      {"scan_s", fastest_plain},
      {"scan_polled_s", fastest_polled},
      {"scan_median_s", median(plain)},
      {"scan_polled_median_s", median(polled)},
      {"polls", polls},
      {"poll_slowdown", fastest_polled / fastest_plain},
  });
  std::cout << report.dump() << "\n";
  return 0;
}

}  // namespace
}  // namespace heathmoor

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: views_bench TREE FLAT_TREE [--samples N] [--rounds R]\n";
    return 2;
  }
  int samples = 40, rounds = 3;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--samples") {
      samples = std::max(1, std::stoi(argv[i + 1]));
    } else if (option == "--rounds") {
      rounds = std::max(1, std::stoi(argv[i + 1]));
    } else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  try {
    return heathmoor::run(argv[1], argv[2], samples, rounds);
  } catch (const std::exception& failure) {
    std::cerr << "views_bench: " << failure.what() << "\n";
    return 1;
  }
}
