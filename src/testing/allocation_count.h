#pragma once

#include <cstddef>

// Counts the bytes that operator new hands out on the calling thread, so a
// test can hold a call's cost to a bound without timing it. Linking this
// replaces the program's global operator new and delete.
namespace heathmoor::testing {

class AllocationCount {
 public:
  AllocationCount();   // starts counting on this thread
  ~AllocationCount();  // stops
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // Bytes asked of operator new on this thread since the count started.
  std::size_t bytes() const;
};

// Refuses allocations on the calling thread while it lives: operator new
// throws std::bad_alloc (its nothrow form answers null) at the nth
// allocation from now on (counted from 1), and at every one after it when
// `every_after`. So a test runs out of memory at a chosen point.
class RefusedAllocations {
 public:
  explicit RefusedAllocations(std::size_t nth, bool every_after = false);
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;

  // Whether an allocation was refused.
  bool refused() const;
};

// The same for work that runs on another thread, which a test cannot wrap:
// arms the refusal on the calling thread until disarm_refusal there, which
// answers whether an allocation was refused.
void arm_refusal(std::size_t nth);
bool disarm_refusal();

}  // namespace heathmoor::testing
