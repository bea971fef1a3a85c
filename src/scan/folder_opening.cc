/*
 * Opens a folder's listing for the walk. It first tries a listing that refuses links, and only
 * when that fails does it find out why: a path that changed, a shortage of descriptors, or a
 * folder that cannot be listed.
 */
#include "scan/folder_opening.h"

#include "scan/location.h"

namespace heathmoor {

FolderOpening open_folder(Platform& os, const std::string& path) {
  FolderOpening opening;
  // When this listing opens, the per-level check is not needed at all.
  if ((opening.listing = os.list_directory_without_links(path))) return opening;
  std::string_view unreadable_kind;
  if (!check_location(os, path, unreadable_kind)) {
    // A level that cannot be examined for lack of descriptors says nothing about the folder, so it
    // counts as a shortage rather than as a relocation.
    opening.outcome = unreadable_kind == kTooManyOpenFiles ? FolderOpening::Outcome::short_of_descriptors
                                                          : FolderOpening::Outcome::relocated;
    return opening;
  }
  // The path passed the check, so a failure of this listing belongs to the folder itself.
  OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(path);
  if (!listing) {
    opening.outcome = listing.error().kind == kTooManyOpenFiles ? FolderOpening::Outcome::short_of_descriptors
                                                                : FolderOpening::Outcome::unlistable;
    opening.error_kind = listing.error().kind;
    return opening;
  }
  opening.listing = std::move(*listing);
  return opening;
}

// A directory counts only when it carries none of the link attributes.
bool is_folder_to_list(const LinkMetadata& metadata) {
  return (metadata.attributes & kAttributeDirectory) && !(metadata.attributes & kLinkAttributes);
}

}  // namespace heathmoor
