#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace heathmoor {
namespace {

std::size_t whole_large_pages(std::size_t bytes) {
  return (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
  const std::size_t size = whole_large_pages(bytes);
  // A huge page needs an aligned run of memory: one page more is mapped,
  // and what lies outside the aligned run is given back at once.
  const std::size_t mapped_size = size + kLargePageBytes;
  void* mapped = ::mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePageBytes - 1) & ~std::uintptr_t{kLargePageBytes - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + size;
  if (start + mapped_size > end) ::munmap(reinterpret_cast<void*>(end), start + mapped_size - end);
  // Only a request: where huge pages are switched off or none is free, the
  // block is made of ordinary pages and works the same.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_large_block(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::munmap(block, whole_large_pages(bytes));
}

}  // namespace heathmoor
