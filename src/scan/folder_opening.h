#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace heathmoor {

// What the walk needs to open a folder's listing, in the order it needs it:
// the listing, or why the folder is not listed.
struct FolderOpening {
  // short_of_descriptors: this process holds as many files open as it may,
  // which says nothing about the folder.
  enum class Outcome { listed, relocated, unlistable, short_of_descriptors };
  Outcome outcome = Outcome::listed;
  std::unique_ptr<DirectoryListing> listing;  // when listed
  std::string_view error_kind;                // when unlistable: the failure's error-kind text
};

// Opens the folder's listing when it still stands where it was found (no
// link or mount point on its path) and can be listed.
FolderOpening open_folder(Platform& os, const std::string& path);

// True for an entry that the walk lists in its turn: a folder that is not a
// link, mount point or cloud placeholder.
bool is_folder_to_list(const LinkMetadata& metadata);

}  // namespace heathmoor
