// Scans one folder through the program's own command path, as the page does:
// start_scan, then scan_status until the walk is complete. Prints one JSON
// line with the entries, the wall time and this process's peak RSS. bench/scan
// runs it beside the peer tools.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "base/app_state.h"
#include "base/runtime.h"
#include "command_call.h"
#include "platform/platform.h"

namespace heathmoor {
namespace {

// Short against the scan of a large tree, so the end is seen within a few
// milliseconds, yet rare enough that polling costs nothing on one core.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

Result<std::string> call(CommandHandler& handler, std::string_view name, const nlohmann::json& args) {
  return bench::call_command(handler, name, args.dump());
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

int scan(const std::string& path) {
  AppState app;
  Runtime runtime;
  CommandHandler handler(app, default_platform(), runtime);
  const long rss_before_kib = peak_rss_kib();
  const auto start = std::chrono::steady_clock::now();

  Result<std::string> started = call(handler, "start_scan", {{"path", path}});
  if (!started) {
    std::cerr << "start_scan: " << started.error().text << "\n";
    return 1;
  }
  const nlohmann::json scan_id = nlohmann::json::parse(*started);
  while (true) {
    Result<std::string> answer = call(handler, "scan_status", {{"scanId", scan_id}});
    if (!answer) {
      std::cerr << "scan_status: " << answer.error().text << "\n";
      return 1;
    }
    const nlohmann::json status = nlohmann::json::parse(*answer);
    const std::string phase = status.at("phase");
    if (phase == "complete") {
      const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
      const nlohmann::json report = {
          {"entries", status.at("visited").get<uint64_t>() + 1},
          {"skipped", status.at("skipped")},
          {"scan_s", wall.count()},
          {"elapsed_ms", status.at("elapsedMs")},
          {"peak_rss_kib", peak_rss_kib()},
          {"rss_before_kib", rss_before_kib},
      };
      std::cout << report.dump() << "\n";
      return 0;
    }
    if (phase != "scanning") {
      std::cerr << "the scan ended as " << phase << "\n";
      return 1;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace
}  // namespace heathmoor

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: scan_bench FOLDER\n";
    return 2;
  }
  heathmoor::adapt_to_process_limits();  // as the program does at start
  try {
    return heathmoor::scan(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "unexpected answer: " << e.what() << "\n";
    return 1;
  }
}
