/*
 * Creates a uniquely named folder under the system's temporary folder and builds files, folders
 * and links in it from "/"-separated relative names. Each creator joins the name onto the root
 * with path(), converts it with fs_path and creates missing parents first. The destructor removes
 * the whole tree with remove_tree.
 */
#include "testing/temp_tree.h"

#include "platform/paths.h"
#include "testing/system.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace heathmoor::testing {

TempTree::TempTree() {
  std::random_device random;
  // create_directory returns false when the name already exists, so a collision tries another
  // random number; after 100 collisions the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("heathmoor-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      // Permissions are set explicitly, independent of the umask, so a child running as another
      // user can list and enter the tree.
      fs::permissions(candidate, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
      root_ = from_fs_path(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempTree::~TempTree() { remove_tree(root_); }

// Relative names are written with "/" and joined as this system joins.
std::string TempTree::path(std::string_view relative) const {
  if (relative.empty()) return root_;
  // A trailing "/" stays as a trailing separator.
  std::string joined = root_;
  size_t start = 0;
  while (true) {
    // For "a/b" the loop joins "a", then finds no further "/" and joins substr(2, npos), the rest
    // "b"; for "a/" the last piece is empty.
    const size_t end = relative.find('/', start);
    joined = join_path(joined, relative.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return joined;
    start = end + 1;
  }
}

std::string TempTree::folder(std::string_view relative) {
  // create_directories does not fail on an existing folder, so asking twice for the same folder is
  // harmless.
  fs::create_directories(fs_path(path(relative)));
  return path(relative);
}

std::string TempTree::file(std::string_view relative, std::string_view contents) {
  const std::string where = path(relative);
  fs::create_directories(fs_path(where).parent_path());
  // Binary mode writes the bytes unchanged on every system, and an existing file is truncated.
  std::ofstream out(fs_path(where), std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + where);
  return where;
}

std::string TempTree::file_of_size(std::string_view relative, uint64_t size) {
  // The whole contents are built in memory first, so size is bounded by available memory.
  return file(relative, std::string(size, 'x'));
}

std::string TempTree::hard_link(std::string_view existing, std::string_view relative) {
  fs::create_directories(fs_path(path(relative)).parent_path());
  // Both names are relative to the root; symlink below takes target as given, so a relative target
  // resolves from the link's folder.
  fs::create_hard_link(fs_path(path(existing)), fs_path(path(relative)));
  return path(relative);
}

std::string TempTree::symlink(std::string_view target, std::string_view relative) {
  fs::create_directories(fs_path(path(relative)).parent_path());
  fs::create_symlink(fs_path(std::string(target)), fs_path(path(relative)));
  return path(relative);
}

std::string contents_of(const std::string& path) {
  std::ifstream file(fs_path(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace heathmoor::testing
