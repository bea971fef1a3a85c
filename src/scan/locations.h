#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "platform/platform.h"
#include "scan/scan_records.h"

// The two commands that answer without a scan. Both only read the file
// system, touch no shared state and never fail: whatever cannot be read is
// left out of the answer.
namespace heathmoor {

// The local drives: mounted file systems on a block device (no loop
// devices, optical discs or RAM disks, no pseudo or network file systems),
// one per device, ordered by
// mount point, each with its space. "path" is the mount point.
std::vector<DriveInfo> list_drives(Platform& os);

// One suggested clean-up location.
struct CleanupTarget {
  std::string label;
  std::string path;  // display form, as joined (not canonicalised)
  std::string kind;  // "cleanup" or "large", the key of the page's view
  std::string explanation;
};

// The suggested locations that exist here and may be scanned, in this order:
// the user's temporary folder; the Cache, Code Cache and GPUCache folders of
// each Chrome, Edge and Brave profile ("Default" and "Profile ..."); the
// cache2 folder of each Firefox profile; the Downloads folder. Where each
// lies on this system is cleanup_places.h's. A location is kept only when it
// is a folder that check_location accepts.
std::vector<CleanupTarget> cleanup_targets(Platform& os);

Json to_json(const DriveInfo& drive);
Json to_json(const CleanupTarget& target);

}  // namespace heathmoor
