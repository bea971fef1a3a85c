#include "base/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace heathmoor {
namespace {

// Long blocking work is rare and one request at a time; a couple of threads
// keep a second one from waiting behind the first.
constexpr std::size_t kBlockingThreads = 2;

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

struct Runtime::Pools {
  asio::thread_pool workers{worker_count()};
  asio::thread_pool blocking{kBlockingThreads};
};

Runtime::Runtime() : pools_(std::make_unique<Pools>()) {}

Runtime::~Runtime() {
  pools_->workers.join();
  pools_->blocking.join();
}

void Runtime::run_task(std::function<void()> task) { asio::post(pools_->workers, std::move(task)); }

void Runtime::run_blocking(std::function<void()> work) {
  asio::post(pools_->blocking, std::move(work));
}

}  // namespace heathmoor
