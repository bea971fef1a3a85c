#pragma once

#include <cstddef>
#include <memory>

#include "platform/large_blocks.h"

namespace heathmoor {

// An allocator for lists that a single call fills and drops, such as the
// matches of a view: those of a million-file tree take tens of megabytes.
// The C library hands so large a request to the system as fresh memory,
// which faults in one 4 KiB page at a time each time the call is made (a
// few thousand faults, the better part of a far page's time); a large block
// (platform/large_blocks.h) takes it in large pages where the system has
// them. Smaller lists come from the ordinary heap, which reuses its memory.
template <typename T>
struct LargeListAllocator {
  using value_type = T;

  // Lists of at least this many bytes are large blocks.
  static constexpr std::size_t kLargeBytes = kLargePageBytes;

  LargeListAllocator() = default;
  template <typename U>
  LargeListAllocator(const LargeListAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= kLargeBytes) return static_cast<T*>(allocate_large_block(n * sizeof(T)));
    return std::allocator<T>{}.allocate(n);
  }

  void deallocate(T* list, std::size_t n) noexcept {
    if (n * sizeof(T) >= kLargeBytes) {
      free_large_block(list, n * sizeof(T));
    } else {
      std::allocator<T>{}.deallocate(list, n);
    }
  }

  template <typename U>
  bool operator==(const LargeListAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace heathmoor
