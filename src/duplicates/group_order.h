#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/platform.h"

namespace heathmoor {

// The steps of work on a list of groups of members, which run on several
// threads while their results are taken strictly in group order.
//
// `worker` is the index (0 to workers - 1) of the thread that runs a step:
// steps of one worker never run at once, so scratch space kept per worker
// needs no lock.
struct GroupSteps {
  // The work on member m of group g. False stops the run.
  std::function<bool(unsigned worker, size_t g, size_t m)> member;
  // The work on group g once every member step of g has returned true. It
  // runs on the thread whose member step ended last, after all of them, so
  // it sees everything they wrote. False stops the run; g is still taken.
  std::function<bool(unsigned worker, size_t g)> finish;
  // Hands over group g's results, in ascending g, one group at a time.
  // `waited`: g finished before a smaller group did and waited for it, so
  // it is taken after the finish of a group that one worker alone would
  // have done before starting on g. False stops the run and takes no
  // further group.
  std::function<bool(size_t g, bool waited)> take;
};

// Runs steps over groups of member_counts[g] members each (every count at
// least 1) on `workers` threads: the calling thread and workers - 1 of its
// own, started through os, fewer when there are fewer member steps or the
// system refuses a thread (the calling thread alone, when it refuses
// every one). Returns when every thread has ended.
//
// Order: member steps are started in ascending (g, m) across all groups
// together, so the work moves through the groups front to back; with one
// worker every step of group g, its finish and its take come before any
// step of g + 1. take(g) runs after finish(g) and after take(g - 1), on
// whichever thread completes that prefix, and never at the same time as
// another take.
//
// Ownership: the caller owns every result. A member step may write only
// what belongs to its (g, m), finish(g) only what belongs to g, and take(g)
// reads what finish(g) left; each of these happens after the one before it
// (member steps, finish, take), so no lock is needed between them.
//
// Stopping: once a step returns false or throws, no further step starts;
// steps already running end on their own. Groups are then taken only up to
// the first group that did not finish, and no group after one whose finish
// or take returned false is taken, so what was taken is always a prefix of
// what a run to the end would take. The first exception of any step is rethrown
// here once every thread has ended.
//
// Priority: the threads it starts run below normal priority
// (Platform::run_this_thread_in_background), since the steps are long work
// on every processor; the calling thread keeps the priority it has.
void run_in_group_order(const std::vector<size_t>& member_counts, unsigned workers, const GroupSteps& steps,
                        Platform& os);

}  // namespace heathmoor
