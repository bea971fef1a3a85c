// Times get_view through the program's own command path on a scanned tree,
// and measures how much a page that polls get_view while the scan runs
// slows that scan. bench/views runs it; the last output line is JSON.
//
//   views_bench FOLDER [--samples N] [--rounds R]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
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
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    std::future<Result<std::string>> ready = answer->get_future();
    const bool known = handler_.handle(name, Payload{Payload::Kind::json, args.dump()},
                                       [answer](Result<std::string> result) { answer->set_value(std::move(result)); });
    if (!known) throw std::runtime_error(command_not_found(name));
    Result<std::string> result = ready.get();
    if (!result) throw std::runtime_error(std::string(name) + ": " + result.error().text);
    return Json::parse(*result);
  }

  uint64_t start_scan(const std::string& path) { return call("start_scan", {{"path", path}}).get<uint64_t>(); }

  Json status(uint64_t scan_id) { return call("scan_status", {{"scanId", scan_id}}); }

 private:
  AppState app_;
  Runtime runtime_;
  CommandHandler handler_;
};

// The page's own query: every file below the scanned folder, by logical
// size, largest first, 60 a page.
Json page_query(uint64_t scan_id, uint64_t page, const std::string& search, const std::string& extension,
                uint64_t older_days) {
  return Json{{"scanId", scan_id}, {"folder", 0},        {"search", search},       {"extension", extension},
              {"minSize", 0},      {"sort", "size"},     {"descending", true},     {"offset", page * 60},
              {"limit", 60},       {"recursive", true},  {"allocated", false},     {"olderDays", older_days}};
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
        backend.call("get_view", {{"query", page_query(scan_id, 0, "", "", 0)}});
        ++polls;
        const auto wake = Clock::now() + kPagePollInterval;
        while (!done && Clock::now() < wake) std::this_thread::sleep_for(kStatusInterval);
      }
    });
  }
  while (backend.status(scan_id).at("phase") == "scanning") std::this_thread::sleep_for(kStatusInterval);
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

struct QueryKind {
  std::string name;
  uint64_t page;
  std::string search;
  std::string extension;
  uint64_t older_days;
};

int run(const std::string& path, int samples, int rounds) {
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

  Backend backend;
  const uint64_t scan_id = backend.start_scan(path);
  while (backend.status(scan_id).at("phase") == "scanning") std::this_thread::sleep_for(kStatusInterval);
  const uint64_t entries = backend.status(scan_id).at("visited").get<uint64_t>() + 1;

  const std::vector<QueryKind> kinds = {
      {"page0", 0, "", "", 0},
      {"page100", 100, "", "", 0},
      {"search_ascii_page0", 0, "report", "", 0},
      {"search_ascii_page100", 100, "report", "", 0},
      {"search_unicode_page0", 0, "\u00C9", "", 0},
      {"extension_page0", 0, "", ".JPG", 0},
      {"extension_page100", 100, "", ".JPG", 0},
      {"age_page0", 0, "", "", 3650},
      {"age_page100", 100, "", "", 3650},
  };
  Json p50 = Json::object(), p95 = Json::object(), totals = Json::object();
  double p95_max = 0;
  for (const QueryKind& kind : kinds) {
    const Json args = {{"query", page_query(scan_id, kind.page, kind.search, kind.extension, kind.older_days)}};
    std::vector<double> times;
    for (int sample = 0; sample <= samples; ++sample) {
      const auto start = Clock::now();
      const Json view = backend.call("get_view", args);
      const double ms = seconds_since(start) * 1000;
      if (sample == 0) {
        totals[kind.name] = view.at("total");  // the first call warms the caches and is not counted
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

  const Json report = {
      {"entries", entries},
      {"samples", samples},
      {"matches", totals},
      {"p50_ms", p50},
      {"p95_ms", p95},
      {"p95_ms_max", p95_max},
      {"scan_s", fastest_plain},
      {"scan_polled_s", fastest_polled},
      {"scan_median_s", median(plain)},
      {"scan_polled_median_s", median(polled)},
      {"polls", polls},
      {"poll_slowdown", fastest_polled / fastest_plain},
  };
  std::cout << report.dump() << "\n";
  return 0;
}

}  // namespace
}  // namespace heathmoor

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: views_bench FOLDER [--samples N] [--rounds R]\n";
    return 2;
  }
  int samples = 40, rounds = 3;
  for (int i = 2; i + 1 < argc; i += 2) {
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
    return heathmoor::run(argv[1], samples, rounds);
  } catch (const std::exception& failure) {
    std::cerr << "views_bench: " << failure.what() << "\n";
    return 1;
  }
}
