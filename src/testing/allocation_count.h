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

}  // namespace heathmoor::testing
