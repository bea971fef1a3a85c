#pragma once

#include <cstddef>

// Memory for the arrays that grow with a scan: one item and one name per
// entry of the disk, a hundred megabytes and more on a large disk.
//
// The system gives fresh memory page by page, one fault at the first touch
// of each page. In ordinary 4 KiB pages a million-entry scan takes 30,000 of
// those faults, a large share of a walk that otherwise costs about what the
// file system's own calls cost. Where the system can back memory with large
// pages (transparent huge pages on Linux), these blocks ask for them; the
// pages are still only taken as they are first touched.
namespace heathmoor {

// The unit of a large page; blocks that are a multiple of it waste nothing.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// A zero-filled block of at least `bytes` bytes, suitably aligned for any
// type. Throws std::bad_alloc when the system has no memory to give.
// Thread-safe.
void* allocate_large_block(std::size_t bytes);

// Gives back a block of allocate_large_block, with the size it was asked
// for. Thread-safe.
void free_large_block(void* block, std::size_t bytes) noexcept;

}  // namespace heathmoor
