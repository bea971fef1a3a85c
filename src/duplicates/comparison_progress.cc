#include "duplicates/comparison_progress.h"

#include <new>

#include "platform/paths.h"

namespace heathmoor {

// Each of these runs under the comparison's lock; after each block a
// worker takes it once, to store its bytes.
void ComparisonProgress::begin_file(unsigned worker, const Position& at, std::string_view name, uint64_t total,
                                    uint64_t done) {
  std::string shown_name = display_form(name);
  auto data = state_.data.lock();
  Reading& reading = reading_[worker];
  reading.file = Progress{at, done, total};
  reading.name = std::move(shown_name);
  note_furthest(*reading.file);
  if (!shown_ || *shown_ == worker) show(worker, *data);
}

void ComparisonProgress::publish_bytes(unsigned worker, uint64_t done) {
  auto data = state_.data.lock();
  Progress& file = *reading_[worker].file;
  file.bytes = done;
  if (furthest_->at == file.at) furthest_->bytes = done;
  if (shown_ == worker) data->file_bytes = done;
}

void ComparisonProgress::end_file(unsigned worker, ComparisonData& data) {
  reading_[worker].file.reset();
  if (shown_ != worker) return;
  shown_.reset();
  std::optional<unsigned> first;
  for (unsigned other = 0; other < reading_.size(); ++other) {
    const std::optional<Progress>& file = reading_[other].file;
    if (file && (!first || file->at < reading_[*first].file->at)) first = other;
  }
  if (first) show(*first, data);
}

// Requires: the comparison's lock is held; the worker is reading a file.
void ComparisonProgress::show(unsigned worker, ComparisonData& data) {
  const Reading& reading = reading_[worker];
  const Progress& file = *reading.file;
  data.stage = file.at.phase == Position::Phase::hashing ? ComparisonStage::hashing : ComparisonStage::verifying;
  // Under the lock nothing may throw, which would leave it broken: a name
  // that finds no memory is shown as none.
  try {
    data.current_file = reading.name;
  } catch (const std::bad_alloc&) {
    data.current_file.clear();
  }
  data.file_bytes = file.bytes;
  data.file_total = file.total;
  shown_ = worker;
}

void ComparisonProgress::note_furthest(const Progress& file) {
  if (!furthest_ || furthest_->at <= file.at) furthest_ = file;
}

void ComparisonProgress::interrupt(unsigned worker, ComparisonData& data) {
  const Progress& file = *reading_[worker].file;
  if (!interrupted_ || file.at < interrupted_->at) interrupted_ = file;
  end_file(worker, data);
}

void ComparisonProgress::end_status() {
  auto data = state_.data.lock();
  if (const std::optional<Progress>& last = interrupted_ ? interrupted_ : furthest_) {
    data->file_bytes = last->bytes;
    data->file_total = last->total;
  }
}

}  // namespace heathmoor
