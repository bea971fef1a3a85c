/*
 * Packs each added name after the previous one in the current block, opens a new block when it
 * does not fit, and returns the offset and size as a StoredName.
 */
#include "scan/name_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace heathmoor {
namespace {

// The largest size that fits the 24 size bits of a StoredName, one byte short of 16 MiB.
constexpr uint64_t kMaxSize = (uint64_t{1} << 24) - 1;
// The offset is shifted left by 24 bits in 64, which leaves it 40 bits.
constexpr uint64_t kOffsetLimit = uint64_t{1} << 40;

}  // namespace

StoredName NameStore::add(std::string_view name) {
  if (name.size() > kMaxSize) throw std::length_error("a name too long for the scan's name store");
  // A new block is needed when there is none yet, when the last one is full, or when the name does
  // not fit in what is left of it.
  if (blocks_.empty() || used_ == kBlockBytes || name.size() > kBlockBytes - used_) {
    // The new block's first offset is its index shifted by kBlockBits; the store is full once that
    // would reach 2^40.
    if ((uint64_t{blocks_.size()} + 1) << kBlockBits >= kOffsetLimit) {
      throw std::length_error("the scan's name store is full");
    }
    // A name longer than a block gets a block of exactly its own size.
    const size_t bytes = std::max(kBlockBytes, name.size());
    blocks_.emplace_back(static_cast<char*>(allocate_large_block(bytes)), GiveBack{bytes});
    used_ = 0;
  }
  // For example, the third block (index 2) with 100 bytes used gives 2·2^21 + 100 = 4194404.
  const uint64_t offset = (uint64_t{blocks_.size() - 1} << kBlockBits) + used_;
  std::memcpy(blocks_.back().get() + used_, name.data(), name.size());
  // A name longer than a block fills its block.
  used_ = std::min(used_ + name.size(), kBlockBytes);
  return StoredName(offset, name.size());
}

}  // namespace heathmoor
