/*
 * Tests Runtime against a platform that refuses thread starts from a given one on: every task and
 * blocking work posted still runs on whatever threads were obtained, and a Runtime that gets no
 * worker thread throws std::system_error rather than starting.
 */
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "testing/platforms.h"

namespace heathmoor {
namespace {

using testing::ShortOfResources;

// Short of threads, the runtime runs commands and blocking work alike on
// the threads it got, and refuses to start only when it got none.
TEST(Runtime, ShortOfThreadsItWorksOnTheThreadsItGot) {
  struct Case {
    const char* name;
    std::optional<int> refused_from;  // the first thread start refused; nothing: none refused
  };
  const Case cases[] = {
      {"one command thread and none for blocking work", 2},
      {"two command threads", 3},
      {"every thread it asks for", std::nullopt},
  };
  constexpr int kTasks = 40;
  constexpr int kBlockingWorks = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ShortOfResources::Shortage> shortages;
    if (c.refused_from) {
      // Refused from the second start, only the first worker starts; the blocking pool, started
      // after the workers, gets none and shares them.
      shortages.push_back({ShortOfResources::Resource::threads, *c.refused_from, ShortOfResources::kEvery});
    }
    ShortOfResources os(shortages);
    std::mutex mutex;
    std::condition_variable done;
    int tasks = 0;
    int blocking_works = 0;
    {
      Runtime runtime(thread_start_of(os));
      auto count = [&](int& counter) {
        std::lock_guard lock(mutex);
        ++counter;
        done.notify_all();
      };
      for (int i = 0; i < kTasks; ++i) runtime.run_task([&] { count(tasks); });
      for (int i = 0; i < kBlockingWorks; ++i) runtime.run_blocking([&] { count(blocking_works); });
      std::unique_lock lock(mutex);
      // The wait is bounded so that work never run fails the test instead of hanging it.
      EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30),
                                [&] { return tasks == kTasks && blocking_works == kBlockingWorks; }));
    }
    // Checked again after the runtime's destructor, which waits for the tasks posted.
    EXPECT_EQ(tasks, kTasks);
    EXPECT_EQ(blocking_works, kBlockingWorks);
  }

  // Refused from the first start, not one worker starts, so the constructor throws.
  ShortOfResources none({{ShortOfResources::Resource::threads, 1, ShortOfResources::kEvery}});
  try {
    Runtime runtime(thread_start_of(none));
    ADD_FAILURE() << "started without a thread";
  } catch (const std::system_error& failure) {
    EXPECT_EQ(std::string(failure.what()).find("Cannot start the command threads"), 0u) << failure.what();
  }
}

}  // namespace
}  // namespace heathmoor
