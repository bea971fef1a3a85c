#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/large_blocks.h"

namespace heathmoor {

// Where a name lies in a NameStore, in 8 bytes instead of a string_view's
// 16: a scan holds one per entry of the disk.
class StoredName {
 public:
  StoredName() = default;

 private:
  friend class NameStore;
  StoredName(uint64_t offset, uint64_t size) : bits_(offset << kSizeBits | size) {}
  uint64_t offset() const { return bits_ >> kSizeBits; }
  size_t size() const { return static_cast<size_t>(bits_ & ((uint64_t{1} << kSizeBits) - 1)); }

  static constexpr unsigned kSizeBits = 24;
  uint64_t bits_ = 0;  // the offset above the size
};

// The names of a scan's items, packed into large blocks that are never
// moved: a name is copied in once and read where it lies. A name never
// straddles two blocks, so its offset finds its block with a shift and its
// place with a mask; one longer than a block (a root's whole path, say) gets
// a block of its own at place 0.
class NameStore {
 public:
  // Copies name in. Throws std::length_error for a name of 16 MiB or more,
  // or once the store would pass 1 TiB: neither can happen (names and paths
  // are limited to a few kilobytes, and memory runs out long before), but a
  // name cut short would be answered wrongly.
  StoredName add(std::string_view name);

  std::string_view name(StoredName stored) const {
    const uint64_t offset = stored.offset();
    return std::string_view(blocks_[offset >> kBlockBits].get() + (offset & (kBlockBytes - 1)), stored.size());
  }

 private:
  static constexpr unsigned kBlockBits = 21;
  static constexpr size_t kBlockBytes = size_t{1} << kBlockBits;
  static_assert(kBlockBytes == kLargePageBytes, "names share large pages, as the items do");

  struct GiveBack {
    size_t bytes = 0;
    void operator()(char* block) const { free_large_block(block, bytes); }
  };
  std::vector<std::unique_ptr<char[], GiveBack>> blocks_;
  size_t used_ = 0;  // bytes taken in the last block
};

}  // namespace heathmoor
