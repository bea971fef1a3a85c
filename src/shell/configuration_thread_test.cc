/*
 * Checks that run_on_configuration_thread runs its work on a thread other than the caller's, with
 * at least kConfigurationStackBytes of stack. It also checks that the call returns only after the
 * work has filled in the captured values.
 */
#include "shell/configuration_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

TEST(ConfigurationThread, RunsTheWorkOnItsOwnEightMebibyteStackAndWaitsForIt) {
  pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack = 0;
  Result<void> ran = run_on_configuration_thread([&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    // pthread_getattr_np, a GNU extension, reports the running thread's actual attributes.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(other_thread);
  // GE rather than EQ, since the system may round the stack size up.
  EXPECT_GE(stack, kConfigurationStackBytes);
  EXPECT_EQ(kConfigurationStackBytes, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace heathmoor
