#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/large_blocks.h"

namespace heathmoor {

// A list that only grows, kept in large blocks of fixed size: an append
// never moves or copies the items already there (so growing never needs
// twice the memory), and neighbouring items share long runs of memory, which
// keeps a walk over millions of them fast. The blocks are large blocks
// (platform/large_blocks.h), taken from memory only as far as items fill
// them; kBlockItems is a power of two, so finding an item costs a shift, and
// 65536 items of 64 bytes make exactly two large pages.
template <typename T, std::size_t kBlockItems = 65536>
class BlockList {
  // Items are never destroyed one by one: a block is given back whole.
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  std::size_t size() const { return size_; }

  T& operator[](std::size_t index) { return blocks_[index / kBlockItems].get()[index % kBlockItems]; }
  const T& operator[](std::size_t index) const { return blocks_[index / kBlockItems].get()[index % kBlockItems]; }

  void push_back(const T& item) {
    if (size_ % kBlockItems == 0) blocks_.emplace_back(static_cast<T*>(allocate_large_block(kBlockBytes)));
    new (blocks_.back().get() + size_ % kBlockItems) T(item);
    ++size_;
  }

 private:
  static constexpr std::size_t kBlockBytes = kBlockItems * sizeof(T);
  struct GiveBack {
    void operator()(T* block) const { free_large_block(block, kBlockBytes); }
  };
  std::vector<std::unique_ptr<T, GiveBack>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace heathmoor
