#include "base/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace heathmoor {
namespace {

// Long blocking work is rare and one request at a time; a couple of threads
// keep a second one from waiting behind the first.
constexpr std::size_t kBlockingThreads = 2;

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

// A pool whose threads are started one by one, so that a system that gives
// fewer threads than asked for (a container's task limit) leaves a pool of
// those it gave: a pool that starts its own throws halfway and then waits
// for the threads it started, forever.
struct Pool {
  asio::thread_pool pool{0};
  std::vector<std::thread> threads;

  explicit Pool(std::size_t count) {
    threads.reserve(count);
    for (std::size_t started = 0; started < count; ++started) {
      try {
        threads.emplace_back([this] { pool.attach(); });
      } catch (...) {
        break;
      }
    }
  }

  // Waits for the tasks posted, then for the threads.
  ~Pool() {
    pool.wait();
    for (std::thread& thread : threads) thread.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
};

}  // namespace

// The workers are destroyed, and so waited for, first.
struct Runtime::Pools {
  Pool blocking{kBlockingThreads};
  Pool workers{worker_count()};
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {
  if (pools_->workers.threads.empty()) {
    pools_.reset();
    throw std::system_error(EAGAIN, std::generic_category(), "Cannot start the command threads");
  }
}

Runtime::~Runtime() = default;

void Runtime::run_task(std::function<void()> task) { asio::post(pools_->workers.pool, std::move(task)); }

void Runtime::run_blocking(std::function<void()> work) {
  // Without a thread of their own, blocking requests share the workers.
  Pool& pool = pools_->blocking.threads.empty() ? pools_->workers : pools_->blocking;
  asio::post(pool.pool, std::move(work));
}

}  // namespace heathmoor
