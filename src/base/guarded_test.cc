/*
 * Checks that Guarded breaks its lock for good when a holder leaves by an exception, and only
 * then: a lock taken inside a destructor during another exception's unwinding leaves it usable.
 */
#include "base/guarded.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(Guarded, StaysBrokenAfterAHolderLeavesByAnException) {
  Guarded<int> value(1);
  { *value.lock() = 2; }
  EXPECT_EQ(*value.lock(), 2) << "a normal release leaves the lock usable";

  try {
    auto held = value.lock();
    *held = 3;
    throw std::runtime_error("failure while holding");
  } catch (const std::runtime_error&) {
  }

  EXPECT_FALSE(value.lock_unless_broken().has_value());
  EXPECT_THROW(value.lock(), BrokenLock);
  EXPECT_FALSE(value.lock_unless_broken().has_value()) << "broken for good";
}

TEST(Guarded, ALockTakenDuringUnwindingIsNotBlamedForTheEarlierException) {
  Guarded<int> value(0);
  struct TakesLockWhenDestroyed {
    Guarded<int>& value;
    // This Locked sees one uncaught exception at entry and the same one at release, so it breaks
    // nothing.
    ~TakesLockWhenDestroyed() { *value.lock() += 1; }
  };
  try {
    TakesLockWhenDestroyed cleanup{value};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(*value.lock(), 1);
}

}  // namespace
}  // namespace heathmoor
