#pragma once

#include <functional>
#include <memory>

#include "base/thread_start.h"

namespace heathmoor {

// The asynchronous runtime: a pool of worker threads on which every command
// task runs, and a separate pool for long blocking work, so that such work
// never starves the commands. Thread-safe. Destruction waits for the tasks
// already started.
//
// Each pool has as many threads as the system gives, up to its size; the
// blocking work shares the workers' pool when it gets none of its own.
class Runtime {
 public:
  // Starts the threads through start_thread. Throws std::system_error when
  // not one worker thread can be started.
  explicit Runtime(const ThreadStart& start_thread = start_standard_thread);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void run_task(std::function<void()> task);
  void run_blocking(std::function<void()> work);

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace heathmoor
