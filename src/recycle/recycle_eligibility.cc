/*
 * Decides whether a scan item may be moved to the trash, and compares facts read from disk now
 * with those the scan recorded. check_recyclable runs the in-memory tests first, then the tests of
 * where the path lies, then two platform reads. It ends with still_as_scanned, which also accepts
 * facts read elsewhere, so that a later check can repeat the comparison.
 */
#include "recycle/recycle_eligibility.h"

#include "platform/paths.h"
#include "scan/location.h"

namespace heathmoor {

Result<std::string> check_recyclable(Platform& os, const ScanData& scan, ItemId id) {
  if (id >= scan.items.size()) return Error{std::string(kUnknownFile)};
  const ScanItem& item = scan.items[id];
  // An item carrying a hard-link note still passes this test; any other note refuses it.
  if (item.directory || (item.note.has_value() && !item.note.text().starts_with(kHardLinkNotePrefix))) {
    return Error{std::string(kNotOrdinaryFile)};
  }
  std::string path = scan.native_path(id);
  if (!is_strictly_below(path, scan.root_path)) return Error{std::string(kOutsideScan)};
  if (os.is_system_path(path)) return Error{std::string(kSystemFile)};
  if (os.is_in_trash(path)) return Error{std::string(kAlreadyInTrash)};
  if (Result<void> reachable = check_location(os, path); !reachable) return reachable.error();

  // Both reads come before any comparison, so a failing identity read is
  // reported even where the metadata alone would show a change.
  OsResult<LinkMetadata> metadata = os.link_metadata(path);
  if (!metadata) return Error{std::string(kFileGone)};
  OsResult<FileIdentityInfo> identity = os.file_identity(path);
  if (!identity) return Error{identity.error().message};

  if (!still_as_scanned(item, *metadata, identity->identity)) return Error{std::string(kChangedSinceScan)};
  return path;
}

bool still_as_scanned(const ScanItem& item, const LinkMetadata& metadata, const FileIdentity& identity) {
  // The attribute and name-surrogate tests refuse a folder or link that now sits at the path.
  // item.identity is tested before it is dereferenced, so an item without an identity always
  // fails.
  return !(metadata.attributes & kAttributeDirectory) && !is_name_surrogate(metadata) &&
         metadata.length == item.logical && filetime_to_nanos(metadata.last_write) == item.modified &&
         item.identity && identity == *item.identity;
}

}  // namespace heathmoor
