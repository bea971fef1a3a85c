#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duplicates/comparison_records.h"

namespace heathmoor {

// Where a step of the run stands in the order that one worker follows:
// size group, then its hashing before its verification, then the member
// (for hashing its place in the group, for verification its place in the
// order in which the members are compared).
struct Position {
  enum class Phase { hashing, verifying };
  size_t group = 0;
  Phase phase = Phase::hashing;
  size_t member = 0;
  friend auto operator<=>(const Position&, const Position&) = default;
};

// A file as the status shows it.
struct Progress {
  Position at;         // of its step
  uint64_t bytes = 0;  // hashed or found equal so far
  uint64_t total = 0;  // its recorded size
};

// The comparison's status while several workers read files: it names one
// file that is being read, with its own bytes and size. The file it names
// stays until it is done, and then the status moves on to the file in work
// that one worker would reach first; a file begun meanwhile is read unseen
// until then. With nothing else in work the status keeps the file done
// last, until the next one begins. So one worker writes exactly the
// sequence it always did, and at the end the status keeps the last file of
// the run as one worker would have (end_status).
//
// What it keeps of each worker's file is guarded by the comparison's lock:
// begin_file, publish_bytes and end_status take that lock for their write
// alone (a broken lock throws BrokenLock); the others require it held.
class ComparisonProgress {
 public:
  ComparisonProgress(ComparisonState& state, unsigned workers) : state_(state), reading_(workers) {}

  // The worker begins the file `name` of recorded size `total` at `at`,
  // `done` bytes of it already read or found equal.
  void begin_file(unsigned worker, const Position& at, std::string_view name, uint64_t total, uint64_t done = 0);
  // The worker's file has `done` bytes read or found equal.
  void publish_bytes(unsigned worker, uint64_t done);
  // The worker is done with its file.
  void end_file(unsigned worker, ComparisonData& data);
  // The worker's file met the cancel during its reads. Such a file was
  // only interrupted, so it is counted neither as checked nor as skipped:
  // nothing is known against it. Several workers may each have been
  // reading one, where one worker alone would have been reading only the
  // first of them in its order; that first is the file the status keeps at
  // the end.
  void interrupt(unsigned worker, ComparisonData& data);
  // A file that one worker would have shown, though this run did not
  // begin it on its own (a member compared within a batch).
  void note_furthest(const Progress& file);
  // Once every worker has ended: the status keeps the file that met the
  // cancel, or else the last one in one worker's order.
  void end_status();

 private:
  // What one worker is reading: the file it hashes, or of the members it
  // compares with their reference copy the first still being compared.
  struct Reading {
    std::optional<Progress> file;  // nothing between files
    std::string name;              // as the status shows it
  };

  void show(unsigned worker, ComparisonData& data);

  ComparisonState& state_;
  // Guarded by the comparison's lock:
  std::vector<Reading> reading_;         // by worker
  std::optional<unsigned> shown_;        // the worker whose file the status shows, while it reads it
  std::optional<Progress> furthest_;     // the file begun last in one worker's order
  std::optional<Progress> interrupted_;  // the first file whose reads met the cancel
};

}  // namespace heathmoor
