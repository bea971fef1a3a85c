/*
 * Carries two desktop commands from the app to the platform: showing a scanned item in the file
 * manager, and opening the trash. reveal_item copies what it needs from the scan under a read
 * lock, then hands the request to a detached thread and blocks until that thread answers.
 */
#include "recycle/file_manager_commands.h"

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "scan/scan_commands.h"

namespace heathmoor {

Result<void> reveal_item(AppState& app, Platform& os, ScanId scan_id, ItemId item_id) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, scan_id);
  if (!scan) return scan.error();
  std::string path;
  std::string name;
  {
    auto data = (*scan)->data.read();
    if (item_id >= data->items.size()) return Error{std::string(kUnknownItem)};
    path = data->native_path(item_id);
    if (!os.metadata(path)) return Error{std::string(kItemGone)};
    // The path and name are copied out here so that nothing after this block reads scan data or
    // needs its lock.
    name = display_form(data->name(data->items[item_id]));
  }

  // Only the thread holds the promise: a thread that ends without an answer
  // breaks it, and the wait below sees that as a failure too.
  auto promise = std::make_shared<std::promise<Result<void>>>();
  std::future<Result<void>> done = promise->get_future();
  // The lambda holds its own copies of path and name, so the thread never touches the scan; only
  // os is shared by reference.
  auto reveal = [&os, path, name, outcome = std::move(promise)] {
    try {
      Result<void> shown = os.reveal_in_file_manager(path);
      if (!shown) shown = Error{"Could not show " + name + std::string(kShownIn) + ": " + shown.error().text};
      outcome->set_value(std::move(shown));
    } catch (...) {
      outcome->set_value(Error{std::string(kFileManagerFailed)});
    }
  };
  // If the thread cannot start, the lambda and its promise are dropped unused, and the command
  // returns before anything waits on done.
  if (Result<void> started = os.start_detached_thread(kRevealThreadStackBytes, std::move(reveal)); !started) {
    return started.error();
  }
  try {
    return done.get();
  } catch (const std::future_error&) {
    return Error{std::string(kFileManagerFailed)};
  }
}

Result<void> open_recycle_bin(Platform& os) {
  Result<void> opened = os.open_trash();
  // Only a failed result gets the prefixed text; a success is passed on as it stands.
  if (!opened) return Error{"Could not open " + std::string(kTrashName) + ": " + opened.error().text};
  return opened;
}

}  // namespace heathmoor
