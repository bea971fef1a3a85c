#include "base/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <optional>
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

  void start(std::size_t count, const ThreadStart& start_thread) {
    threads.reserve(count);
    while (threads.size() < count) {
      std::optional<std::thread> thread = start_thread([this] { pool.attach(); });
      if (!thread) break;
      threads.push_back(std::move(*thread));
    }
  }

  // Waits for the tasks posted, then for the threads.
  void stop() {
    pool.wait();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
};

}  // namespace

// The commands' threads are taken first, so that a system that gives only a
// few gives them to the commands; the blocking work then shares them. The
// workers are waited for first: a command may still hand blocking work on.
struct Runtime::Pools {
  Pool workers;
  Pool blocking;

  explicit Pools(const ThreadStart& start_thread) {
    workers.start(worker_count(), start_thread);
    if (!workers.threads.empty()) blocking.start(kBlockingThreads, start_thread);
  }
  ~Pools() {
    workers.stop();
    blocking.stop();
  }
  Pools(const Pools&) = delete;
  Pools& operator=(const Pools&) = delete;
};

Runtime::Runtime(const ThreadStart& start_thread) : pools_(std::make_unique<Pools>(start_thread)) {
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
