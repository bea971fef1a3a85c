/*
 * Runs a piece of work on a new POSIX thread with a fixed larger stack and blocks until it ends,
 * so to the caller it behaves like a plain call. The work is passed by address, which holds only
 * because the caller joins before its std::function parameter goes out of scope.
 */
#include "shell/configuration_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace heathmoor {
namespace {

// Thread entry: calls the std::function whose address pthread_create was given.
void* run_work(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

Error cannot_create(int code) {
  return Error{"unable to create thread with 8MiB stack: " + std::string(std::strerror(code)) + " (os error " +
               std::to_string(code) + ")"};
}

}  // namespace

Result<void> run_on_configuration_thread(std::function<void()> work) {
  pthread_attr_t attributes;
  // The pthread_attr and pthread_create calls return an error number instead of setting errno, so
  // that number feeds the message.
  if (int code = pthread_attr_init(&attributes); code != 0) return cannot_create(code);
  int code = pthread_attr_setstacksize(&attributes, kConfigurationStackBytes);
  pthread_t thread;
  // A failed stack-size request skips creation, but the attributes are still destroyed below.
  if (code == 0) code = pthread_create(&thread, &attributes, run_work, &work);
  pthread_attr_destroy(&attributes);
  if (code != 0) return cannot_create(code);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace heathmoor
