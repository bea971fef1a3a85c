// The tests' entry on Windows: built with -municode, so the arguments arrive
// as UTF-16.

#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Unlike main, wmain has no implicit status: the run's must be returned.
  return RUN_ALL_TESTS();
}
