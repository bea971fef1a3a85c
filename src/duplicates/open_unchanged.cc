#include "duplicates/open_unchanged.h"

#include <optional>

#include "scan/location.h"

namespace heathmoor {
namespace {

// The link attributes and the directory attribute: a file that now carries
// any of them is not the file that was scanned.
constexpr uint32_t kChangedAttributes = kLinkAttributes | kAttributeDirectory;

// Why the open file is not the one the scan recorded; nothing when it is.
std::optional<Error> differs_from_scan(OpenFile& file, const ItemView& item) {
  OsResult<LinkMetadata> metadata = file.metadata();
  if (!metadata) return Error{metadata.error().message};
  if ((metadata->attributes & kChangedAttributes) || metadata->length != item.logical ||
      filetime_to_nanos(metadata->last_write) != item.modified) {
    return Error{std::string(kFileChanged)};
  }
  OsResult<FileIdentity> identity = file.identity();
  if (!identity) return Error{identity.error().message};
  if (!(*identity == *item.identity)) return Error{std::string(kIdentityChanged)};
  return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<OpenFile>> open_unchanged(Platform& os, const ItemView& item) {
  bool short_of_descriptors = false;
  return open_unchanged(os, item, short_of_descriptors);
}

Result<std::unique_ptr<OpenFile>> open_unchanged(Platform& os, const ItemView& item, bool& short_of_descriptors) {
  short_of_descriptors = false;
  if (item.directory || !item.identity || item.note) return Error{std::string(kNotEligible)};

  // One pass over the path proves what the two level-by-level checks around
  // the open prove: no level was a link when the path was resolved. Any
  // doubt takes the exact way below, which also finds the words for it.
  if (std::unique_ptr<OpenFile> file = os.open_file_without_links(item.native_path)) {
    if (!differs_from_scan(*file, item)) return file;
  }

  std::string_view unreadable_kind;
  if (Result<void> checked = check_location(os, item.native_path, unreadable_kind); !checked) {
    short_of_descriptors = unreadable_kind == kTooManyOpenFiles;
    return checked.error();
  }
  OsResult<std::unique_ptr<OpenFile>> opened = os.open_file(item.native_path);
  if (!opened) {
    short_of_descriptors = opened.error().kind == kTooManyOpenFiles;
    return Error{opened.error().message};
  }
  std::unique_ptr<OpenFile> file = std::move(*opened);
  if (std::optional<Error> changed = differs_from_scan(*file, item)) return *changed;
  if (Result<void> checked = check_location(os, item.native_path, unreadable_kind); !checked) {
    short_of_descriptors = unreadable_kind == kTooManyOpenFiles;
    return checked.error();
  }
  return file;
}

bool unchanged_while_read(OpenFile& file) {
  OsResult<bool> unchanged = file.unchanged_since_open();
  return unchanged && *unchanged;
}

}  // namespace heathmoor
