#include "duplicates/group_order.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace heathmoor {
namespace {

class GroupRun {
 public:
  GroupRun(const std::vector<size_t>& member_counts, const GroupSteps& steps, Platform& os)
      : steps_(steps),
        os_(os),
        groups_(member_counts.size()),
        remaining_(std::make_unique<std::atomic<size_t>[]>(groups_)),
        finished_(groups_, false) {
    first_member_.reserve(groups_ + 1);
    size_t jobs = 0;
    for (size_t g = 0; g < groups_; ++g) {
      assert(member_counts[g] > 0);
      first_member_.push_back(jobs);
      remaining_[g].store(member_counts[g], std::memory_order_relaxed);
      jobs += member_counts[g];
    }
    first_member_.push_back(jobs);
  }

  // The loop of a thread started for the run, which runs below normal
  // priority.
  void work_on_own_thread(unsigned worker) noexcept {
    os_.run_this_thread_in_background();
    work(worker);
  }

  // The loop of one thread; it ends when no member step is left to start or
  // the run stops.
  void work(unsigned worker) noexcept {
    try {
      while (!stopped_.load()) {
        const size_t job = next_job_.fetch_add(1);
        if (job >= first_member_.back()) return;
        // The group g with first_member_[g] <= job < first_member_[g + 1].
        const size_t g = static_cast<size_t>(
            std::upper_bound(first_member_.begin(), first_member_.end(), job) - first_member_.begin() - 1);
        if (!steps_.member(worker, g, job - first_member_[g])) {
          stopped_.store(true);
          return;
        }
        // acq_rel: the last member step to end sees every other's writes,
        // and so does the finish that it runs.
        if (remaining_[g].fetch_sub(1, std::memory_order_acq_rel) != 1 || stopped_.load()) continue;
        const bool go_on = steps_.finish(worker, g);
        if (!go_on) stopped_.store(true);
        take_finished(g, go_on);
        if (!go_on) return;
      }
    } catch (...) {
      std::lock_guard lock(take_mutex_);
      if (!failure_) failure_ = std::current_exception();
      stopped_.store(true);
    }
  }

  size_t jobs() const { return first_member_.back(); }

  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void take_finished(size_t g, bool go_on) {
    std::lock_guard lock(take_mutex_);
    finished_[g] = true;
    if (!go_on) last_takeable_ = std::min(last_takeable_, g);
    while (next_take_ < groups_ && next_take_ <= last_takeable_ && finished_[next_take_]) {
      if (!steps_.take(next_take_, next_take_ != g)) {
        last_takeable_ = next_take_;  // this group was taken; none after it is
        stopped_.store(true);
      }
      ++next_take_;
    }
  }

  const GroupSteps& steps_;
  Platform& os_;
  const size_t groups_;
  std::vector<size_t> first_member_;  // job number of each group's first member, then the job count
  std::unique_ptr<std::atomic<size_t>[]> remaining_;  // member steps of each group yet to end
  std::atomic<size_t> next_job_{0};
  std::atomic<bool> stopped_{false};

  std::mutex take_mutex_;  // guards what follows and serialises take
  std::vector<bool> finished_;
  size_t next_take_ = 0;
  size_t last_takeable_ = SIZE_MAX;
  std::exception_ptr failure_;
};

}  // namespace

void run_in_group_order(const std::vector<size_t>& member_counts, unsigned workers, const GroupSteps& steps,
                        Platform& os) {
  GroupRun run(member_counts, steps, os);
  std::vector<std::thread> threads;
  // Room for every thread before the first starts: a list that failed to
  // grow would drop a thread still running.
  threads.reserve(std::min<size_t>(workers, run.jobs()));
  for (unsigned worker = 1; worker < workers && worker < run.jobs(); ++worker) {
    // Two words, which std::function holds without allocating: a failed
    // allocation here would throw past the threads already started.
    std::optional<std::thread> thread = os.start_thread([&run, worker] { run.work_on_own_thread(worker); });
    if (!thread) break;  // the threads already started share the work
    threads.push_back(std::move(*thread));
  }
  run.work(0);
  for (std::thread& thread : threads) thread.join();
  run.rethrow_failure();
}

}  // namespace heathmoor
