/*
 * Replaces the global operator new and delete with a malloc-based allocator that checks
 * thread-local state before each allocation, which may refuse it or add its size to a running byte
 * count. AllocationCount, RefusedAllocations and the arm_refusal/disarm_refusal pair set and clear
 * that state, and because it is thread_local only allocations on the thread that set it are
 * affected. Every delete goes straight to free.
 */
#include "testing/allocation_count.h"

#include <cstdlib>
#include <new>

namespace heathmoor::testing {
namespace {

thread_local bool counting = false;
thread_local std::size_t counted_bytes = 0;
thread_local std::size_t allocations_until_refusal = 0;  // 0: none refused
thread_local bool refusing_every_after = false;
thread_local bool refused_one = false;

// True when this allocation is to be refused.
bool refuses_allocation() {
  // Counts down on each allocation and refuses the one that brings the counter to zero: with nth 3
  // the first two calls pass (3 to 2, 2 to 1) and the third is refused (1 to 0). At 0 the first
  // test short-circuits, so nothing is decremented while disarmed.
  if (allocations_until_refusal == 0 || --allocations_until_refusal > 0) return false;
  // Setting the counter back to 1 lets the next decrement reach zero again, so every later
  // allocation is refused as well.
  if (refusing_every_after) allocations_until_refusal = 1;
  refused_one = true;
  return true;
}

}  // namespace

void arm_refusal(std::size_t nth) {
  allocations_until_refusal = nth;
  // Clears the every-after flag and any earlier refusal, so a result reports only this arming.
  refusing_every_after = false;
  refused_one = false;
}

bool disarm_refusal() {
  allocations_until_refusal = 0;
  refusing_every_after = false;
  // refused_one stays set until the next arm, so refused() still answers after disarming.
  return refused_one;
}

RefusedAllocations::RefusedAllocations(std::size_t nth, bool every_after) {
  arm_refusal(nth);
  // Must come after arm_refusal, which clears this flag.
  refusing_every_after = every_after;
}

RefusedAllocations::~RefusedAllocations() { disarm_refusal(); }

bool RefusedAllocations::refused() const { return refused_one; }

AllocationCount::AllocationCount() {
  // Starting a count zeroes the shared byte total, and any destructor stops counting for the
  // thread, so counts do not nest.
  counted_bytes = 0;
  counting = true;
}

AllocationCount::~AllocationCount() { counting = false; }

std::size_t AllocationCount::bytes() const { return counted_bytes; }

}  // namespace heathmoor::testing

// Every plain form is replaced, so that no pair of new and delete mixes
// this allocator with another (a sanitizer's runtime brings its own).
namespace {

void* allocate(std::size_t size) noexcept {
  // Refusal is checked before counting, so a refused request adds no bytes.
  if (heathmoor::testing::refuses_allocation()) return nullptr;
  if (heathmoor::testing::counting) heathmoor::testing::counted_bytes += size;
  // One byte is asked of malloc for a zero-size request, so its answer is not null and is not
  // mistaken for a refusal; the count keeps the requested size.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
