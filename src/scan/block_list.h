#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace heathmoor {

// A list that only grows, kept in large blocks of fixed size: an append
// never moves or copies the items already there (so growing never needs
// twice the memory), and neighbouring items share long runs of memory, which
// keeps a walk over millions of them fast.
template <typename T, std::size_t kBlockItems = 4096>
class BlockList {
 public:
  std::size_t size() const { return size_; }

  T& operator[](std::size_t index) { return blocks_[index / kBlockItems][index % kBlockItems]; }
  const T& operator[](std::size_t index) const { return blocks_[index / kBlockItems][index % kBlockItems]; }

  void push_back(const T& item) {
    if (size_ % kBlockItems == 0) blocks_.push_back(std::make_unique<T[]>(kBlockItems));
    blocks_.back()[size_ % kBlockItems] = item;
    ++size_;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace heathmoor
