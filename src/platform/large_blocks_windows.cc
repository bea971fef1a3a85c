#include "platform/large_blocks.h"

#include <windows.h>

#include <new>

namespace heathmoor {

// Large pages on Windows need the "Lock pages in memory" privilege, which a
// desktop user does not hold, so the block is committed in ordinary pages:
// still zero-filled and only taken from memory as it is touched.
void* allocate_large_block(std::size_t bytes) {
  void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void free_large_block(void* block, std::size_t) noexcept {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace heathmoor
