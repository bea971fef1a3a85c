/*
 * Drives the duplicate finder through Backend: starting a scan and waiting for it to complete,
 * starting a comparison and polling until it has ended, and reading paths out of a result group.
 * The comparison wait combines the phase that comparison_status reports with a direct look at the
 * current scan in the AppState.
 */
#include "testing/comparison_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "scan/scan_records.h"

namespace heathmoor::testing {

std::string scan_id_payload(uint64_t scan_id) { return Json{{"scanId", scan_id}}.dump(); }

uint64_t scan_folder(Backend& backend, const std::string& folder) {
  Json id = backend.value("start_scan", Json{{"path", folder}}.dump());
  // When start_scan failed, value has already recorded the failure, and 0 is answered.
  if (!id.is_number_unsigned()) return 0;
  Json status = backend.wait_for_scan(id.get<uint64_t>());
  EXPECT_EQ(status["phase"], "complete");
  return id.get<uint64_t>();
}

namespace {

bool scan_busy(Backend& backend) {
  // Copies the current scan under its lock, then reads busy under the scan data's own lock; no
  // current scan counts as not busy.
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();
  return scan && scan->data.lock()->busy;
}

}  // namespace

Json wait_for_comparison(Backend& backend, uint64_t scan_id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    Json status = backend.value("comparison_status", scan_id_payload(scan_id));
    // The worker writes its final phase first and frees the scan after it:
    // a request sent in between would still find the scan busy.
    if (status.is_null() || (status["phase"] != "comparing" && !scan_busy(backend))) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the comparison of scan " << scan_id << " did not end";
  return nullptr;
}

Json compare(Backend& backend, uint64_t scan_id) {
  // A successful start_comparison answers null.
  EXPECT_TRUE(backend.value("start_comparison", scan_id_payload(scan_id)).is_null());
  return wait_for_comparison(backend, scan_id);
}

std::vector<std::string> item_paths(const Json& group) {
  std::vector<std::string> paths;
  for (const Json& item : group["items"]) paths.push_back(item["path"]);
  return paths;
}

}  // namespace heathmoor::testing
