/*
 * Helpers for recycle tests: they find the backend's current scan, look up an item id by comparing
 * each item's native path, and send recycle_items as JSON through backend.call.
 */
#include "testing/recycle_calls.h"

#include <gtest/gtest.h>

namespace heathmoor::testing {

std::shared_ptr<ScanState> current_scan(Backend& backend) { return *backend.app().scan.lock(); }

ItemId item_id(Backend& backend, const std::string& path) {
  std::shared_ptr<ScanState> scan = current_scan(backend);
  auto data = scan->data.lock();
  for (ItemId id = 0; id < data->items.size(); ++id) {
    if (data->native_path(id) == path) return id;
  }
  // A missing path adds a non-fatal test failure and returns UINT32_MAX instead of an id.
  ADD_FAILURE() << "no item at " << path;
  return UINT32_MAX;
}

Result<std::string> recycle(Backend& backend, uint64_t scan_id, const std::vector<ItemId>& ids) {
  return backend.call("recycle_items", Json{{"scanId", scan_id}, {"itemIds", ids}}.dump());
}

}  // namespace heathmoor::testing
