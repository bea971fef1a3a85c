/*
 * Implements FaultyReads and GatedThreads. FaultyReads::open_file numbers each open of a path and
 * picks the planned change and fault for that number. It then refuses the open, or opens the real
 * file (and, for other_bytes, the other file too). The result is wrapped in a File whose read
 * applies the fault, adds its bytes to reads_ and runs the change. All counters and the pause,
 * hold and step handshakes share mutex_ and the single condition variable changed_, which each
 * state change notifies. GatedThreads takes the next gate once per thread start.
 */
#include "testing/reading_platforms.h"

#include <chrono>
#include <stdexcept>

namespace heathmoor::testing {

class FaultyReads::File : public OpenFile {
 public:
  File(FaultyReads& owner, std::string path, std::unique_ptr<OpenFile> real, std::optional<ReadFault> fault,
       std::unique_ptr<OpenFile> other, std::optional<Change> change)
      : owner_(owner),
        path_(std::move(path)),
        real_(std::move(real)),
        fault_(fault),
        other_(std::move(other)),
        change_(std::move(change)) {}

  // Destroying the wrapper counts as the close: lowering the per-path open count and notifying
  // lets step() finish when a held reader closes its last file of the path.
  ~File() override {
    std::lock_guard lock(owner_.mutex_);
    --owner_.open_files_;
    --owner_.reads_[path_].open;
    owner_.changed_.notify_all();
  }

  OsResult<LinkMetadata> metadata() override { return real_->metadata(); }
  OsResult<FileIdentity> identity() override { return real_->identity(); }
  OsResult<bool> still_linked() override { return real_->still_linked(); }
  OsResult<bool> unchanged_since_open() override { return real_->unchanged_since_open(); }

  OsResult<size_t> read(char* buffer, size_t size) override {
    // exception is never reset, so every read of this file throws, the first included.
    if (fault_ == ReadFault::exception) throw std::runtime_error("read failed by the test");
    if (fault_ == ReadFault::pause) {
      // Reset before waiting, so only the first read of this file pauses; paused_ counts reads
      // waiting at once, for wait_until_paused(n).
      fault_.reset();
      std::unique_lock lock(owner_.mutex_);
      ++owner_.paused_;
      owner_.changed_.notify_all();
      owner_.changed_.wait(lock, [this] { return owner_.released_; });
      --owner_.paused_;
    }
    // hold is never reset, so every read of this file blocks in hold() until a step() or
    // release().
    if (fault_ == ReadFault::hold) owner_.hold(path_);
    // With other_bytes the bytes come from the other file, while metadata and identity above still
    // come from the real one.
    OsResult<size_t> got = (other_ ? other_ : real_)->read(buffer, size);
    if (got) owner_.count_read(path_, *got);
    // reads_ counts every read call from 1, failed ones included. change_ is cleared before the
    // callback runs, so it fires only once, even if the callback reads again.
    if (change_ && ++reads_ == change_->read) {
      const std::function<void()> change = std::move(change_->change);
      change_.reset();
      change();
    }
    return got;
  }

 private:
  FaultyReads& owner_;
  const std::string path_;
  std::unique_ptr<OpenFile> real_;
  std::optional<ReadFault> fault_;
  std::unique_ptr<OpenFile> other_;
  std::optional<Change> change_;
  int reads_ = 0;
};

void FaultyReads::add(const std::string& path, int open, ReadFault fault, const std::string& other) {
  std::lock_guard lock(mutex_);
  rules_[path].push_back(Rule{open, fault, other});
}

void FaultyReads::change_after_read(const std::string& path, int open, int read, std::function<void()> change) {
  std::lock_guard lock(mutex_);
  changes_[path].push_back(Change{open, read, std::move(change)});
}

int FaultyReads::opens(const std::string& path) {
  std::lock_guard lock(mutex_);
  return opens_[path];
}

OsResult<std::unique_ptr<OpenFile>> FaultyReads::open_file(const std::string& path) {
  std::optional<ReadFault> fault;
  std::optional<std::string> other_path;
  std::optional<Change> change;
  {
    std::lock_guard lock(mutex_);
    // The first open of a path makes 1, matching the open numbers given to add and
    // change_after_read.
    const int open = ++opens_[path];
    for (const Change& planned : changes_[path]) {
      // If several changes name the same open, the last one added wins.
      if (planned.open == open) change = planned;
    }
    for (const Rule& rule : rules_[path]) {
      // refuse and hold also match every later open, so a hold for open 2 holds opens 2, 3, and so
      // on. When several faults match, the last added wins, while other_bytes only sets the other
      // path.
      const bool later_too = rule.fault == ReadFault::refuse || rule.fault == ReadFault::hold;
      if (rule.open != open && !(later_too && rule.open < open)) continue;
      if (rule.fault == ReadFault::other_bytes) {
        other_path = rule.other;
      } else {
        fault = rule.fault;
      }
    }
  }
  // A refused open still counts in opens_, but never reaches the inner platform and adds nothing
  // to open_files_ or reads_.
  if (fault == ReadFault::refuse) return OsError{"Permission denied (os error 13)", "permission denied"};
  OsResult<std::unique_ptr<OpenFile>> real = PlatformWrapper::open_file(path);
  if (!real) return real;
  std::unique_ptr<OpenFile> other;
  if (other_path) {
    OsResult<std::unique_ptr<OpenFile>> opened = PlatformWrapper::open_file(*other_path);
    // Failing to open the other file throws instead of being reported as an error of path.
    if (!opened) throw std::runtime_error("cannot open " + *other_path);
    other = std::move(*opened);
  }
  {
    std::lock_guard lock(mutex_);
    ++open_files_;
    Reads& reads = reads_[path];
    // bytes restarts only when no file of the path was open, so overlapping opens share one count
    // from the first of them.
    if (reads.open++ == 0) reads.bytes = 0;
  }
  return std::unique_ptr<OpenFile>(
      std::make_unique<File>(*this, path, std::move(*real), fault, std::move(other), std::move(change)));
}

bool FaultyReads::wait_until_paused(int reads) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [this, reads] { return paused_ >= reads; });
}

void FaultyReads::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

int FaultyReads::open_files() {
  std::lock_guard lock(mutex_);
  return open_files_;
}

void FaultyReads::hold(const std::string& path) {
  std::unique_lock lock(mutex_);
  Reads& reads = reads_[path];
  // Records this thread as holder and notifies wait_until_held and step. Each step lets exactly
  // one held read go, because the reader that takes it decrements steps.
  reads.holder = std::this_thread::get_id();
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_ || reads.steps > 0; });
  if (reads.steps > 0) --reads.steps;
  reads.holder.reset();
}

void FaultyReads::count_read(const std::string& path, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  reads_[path].bytes += bytes;
}

bool FaultyReads::wait_until_held(const std::string& path) {
  std::unique_lock lock(mutex_);
  const Reads& reads = reads_[path];
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reads.holder.has_value(); });
}

bool FaultyReads::step(const std::string& path) {
  std::unique_lock lock(mutex_);
  Reads& reads = reads_[path];
  // reader is the thread held now. step then waits until its step was taken and that same thread
  // is held again on any path, or no file of path is open.
  if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reads.holder.has_value(); })) return false;
  const std::thread::id reader = *reads.holder;
  ++reads.steps;
  changed_.notify_all();
  auto held_again = [&] {
    for (const auto& [other, its] : reads_) {
      if (its.holder == reader) return true;
    }
    return false;
  };
  return changed_.wait_for(lock, std::chrono::seconds(30),
                           [&] { return reads.steps == 0 && (held_again() || reads.open == 0); });
}

bool FaultyReads::is_open(const std::string& path) {
  std::lock_guard lock(mutex_);
  // reads_[path] adds an empty entry for an unknown path, so a path never opened reads as closed,
  // with 0 bytes.
  return reads_[path].open > 0;
}

uint64_t FaultyReads::bytes_read(const std::string& path) {
  std::lock_guard lock(mutex_);
  return reads_[path].bytes;
}

void GatedThreads::hold_next() {
  std::lock_guard lock(mutex_);
  next_ = Gate::hold;
}

void GatedThreads::refuse_next() {
  std::lock_guard lock(mutex_);
  next_ = Gate::refuse;
}

void GatedThreads::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

Result<void> GatedThreads::start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  Gate gate;
  {
    std::lock_guard lock(mutex_);
    // std::exchange resets the gate to open, so hold_next or refuse_next affects only the next
    // start.
    gate = std::exchange(next_, Gate::open);
  }
  // A refused start never reaches the inner platform, so no thread exists.
  if (gate == Gate::refuse) return Error{"Resource temporarily unavailable (os error 11)"};
  if (gate == Gate::open) return PlatformWrapper::start_detached_thread(stack_bytes, std::move(body));
  // The thread starts now but waits for released_ before running body; it captures this, which is
  // why release() must come before destruction.
  return PlatformWrapper::start_detached_thread(stack_bytes, [this, body = std::move(body)] {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return released_; });
    }
    body();
  });
}

}  // namespace heathmoor::testing
