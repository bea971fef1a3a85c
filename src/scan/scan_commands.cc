#include "scan/scan_commands.h"

#include <chrono>
#include <functional>
#include <new>

#include "platform/paths.h"
#include "scan/location.h"
#include "scan/scanner.h"
#include "scan/scanner_read_ahead.h"

namespace heathmoor {
namespace {

constexpr std::string_view kNoteStoppedOutOfMemory = "Scan stopped: out of memory";
constexpr std::string_view kNoteStoppedShortOfDescriptors = "Scan stopped: too many open files";

// The scan thread's body. A walk that ends by a failure must not leave its
// scan "scanning" forever, with the page polling it, nor call what it did
// complete: the scan is ended as cancelled where its lock is still intact,
// with the root's note saying why where the walk ran out of memory or
// descriptors.
void scan_thread(const std::shared_ptr<ScanState>& scan, Platform& os) noexcept {
  Note why;
  try {
    // Made before the walk, while there is memory to make them.
    const Note out_of_memory = Note::of(kNoteStoppedOutOfMemory);
    const Note short_of_descriptors = Note::of(kNoteStoppedShortOfDescriptors);
    try {
      run_scan(*scan, os);
      return;
    } catch (const std::bad_alloc&) {
      why = out_of_memory;
    } catch (const ShortOfDescriptors&) {
      why = short_of_descriptors;
    }
  } catch (...) {
  }
  if (auto data = scan->data.lock_unless_broken(); data && (*data)->phase == Phase::scanning) {
    (*data)->phase = Phase::cancelled;
    (*data)->elapsed_ms = elapsed_ms_between(scan->started, std::chrono::steady_clock::now());
    if (why.has_value()) (*data)->items[0].note = why;
  }
}

ScanItem root_item(const LinkMetadata& metadata) {
  ScanItem root;
  root.directory = true;
  root.modified = filetime_to_nanos(metadata.last_write);
  return root;
}

}  // namespace

Result<std::shared_ptr<ScanState>> find_current_scan(AppState& app, ScanId id) {
  std::shared_ptr<ScanState> current;
  {
    auto slot = app.scan.lock_unless_broken();
    if (!slot) return Error{"Scan state unavailable"};
    if (!**slot) return Error{"No scan yet"};
    current = **slot;
  }
  if (current->id != id) return Error{"This scan has been replaced"};
  return current;
}

Result<ScanId> start_scan(AppState& app, Platform& os, const std::string& path) {
  if (!is_absolute_path(path)) return Error{"Choose an absolute folder path"};
  if (Result<void> checked = check_location(os, path); !checked) return checked.error();
  OsResult<std::string> canonical = os.canonical_path(path);
  if (!canonical) return Error{"Cannot open this location: " + canonical.error().message};
  const std::string& root_path = *canonical;

  const ScanId id = app.next_scan_id.fetch_add(1) + 1;

  OsResult<LinkMetadata> metadata = os.link_metadata(root_path);
  if (!metadata) return Error{"Cannot open this location: " + metadata.error().message};
  if (!(metadata->attributes & kAttributeDirectory) || is_name_surrogate(*metadata)) {
    return Error{"Choose a folder or a drive"};
  }
  if (Result<void> checked = check_location(os, root_path); !checked) return checked.error();

  // The file-system root has no last component: it is named by its path.
  const std::string root_name = last_component(root_path).value_or(root_path);
  ScanData data(root_path, root_name, root_item(*metadata));
  data.drive = query_volume_space(os, root_path);
  auto scan = std::make_shared<ScanState>(id, std::chrono::steady_clock::now(), std::move(data));
  // Made before the slot is taken: memory that runs out while a holder
  // changes the slot would leave its lock broken for good.
  std::function<void()> walk = [scan, &os] { scan_thread(scan, os); };

  {
    auto slot = app.scan.lock();
    if (const std::shared_ptr<ScanState>& previous = *slot) {
      // A scan whose lock a failed holder left broken is of no use to
      // anybody (every command on it fails), so it is replaced whatever it
      // was doing; refusing would leave the program unable to scan again.
      if (auto previous_data = previous->data.lock_unless_broken(); previous_data && (*previous_data)->busy) {
        return Error{"Wait for recycling to finish"};
      }
      previous->cancel = true;
    }
    *slot = scan;
    app.comparison.lock()->reset();
  }
  Result<void> started = os.start_detached_thread(kScanThreadStackBytes, std::move(walk));
  if (!started) {
    // The scan already holds the slot; end it so that nobody waits for a
    // walk that never runs.
    auto scan_data = scan->data.lock();
    scan_data->phase = Phase::cancelled;
    return Error{"Cannot start the scan: " + started.error().text};
  }
  return id;
}

Result<Json> scan_status(AppState& app, ScanId id) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, id);
  if (!scan) return scan.error();
  auto data = (*scan)->data.read();
  const uint64_t elapsed = data->phase == Phase::scanning
                               ? elapsed_ms_between((*scan)->started, std::chrono::steady_clock::now())
                               : data->elapsed_ms;
  Json status = Json::object();
  status["scanId"] = (*scan)->id;
  status["phase"] = phase_text(data->phase);
  status["visited"] = data->visited;
  status["skipped"] = data->skipped;
  status["elapsedMs"] = elapsed;
  status["root"] = to_json(snapshot_item(*data, 0));
  status["drive"] = to_json(data->drive);
  return status;
}

Result<void> cancel_scan(AppState& app, ScanId id) {
  Result<std::shared_ptr<ScanState>> scan = find_current_scan(app, id);
  if (!scan) return scan.error();
  (*scan)->cancel = true;
  return {};
}

}  // namespace heathmoor
