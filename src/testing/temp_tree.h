#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace heathmoor::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the tree is destroyed. Readable and traversable by everybody,
// so a child process that dropped its privileges can scan it. Never changes
// the current folder. Relative names are below the tree's root.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const;

  // Each returns the created entry's absolute path; parents are created.
  std::string folder(std::string_view relative);
  std::string file(std::string_view relative, std::string_view contents = "");
  std::string file_of_size(std::string_view relative, uint64_t size);
  std::string hard_link(std::string_view existing, std::string_view relative);
  std::string symlink(std::string_view target, std::string_view relative);

 private:
  std::string root_;
};

// The whole contents of a file, byte for byte; "" when it cannot be read.
std::string contents_of(const std::string& path);

}  // namespace heathmoor::testing
