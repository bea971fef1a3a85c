#include "testing/reading_platforms.h"

#include <chrono>
#include <stdexcept>

namespace heathmoor::testing {

class FaultyReads::File : public OpenFile {
 public:
  File(FaultyReads& owner, std::unique_ptr<OpenFile> real, std::optional<ReadFault> fault,
       std::unique_ptr<OpenFile> other)
      : owner_(owner), real_(std::move(real)), fault_(fault), other_(std::move(other)) {}

  ~File() override {
    std::lock_guard lock(owner_.mutex_);
    --owner_.open_files_;
  }

  OsResult<LinkMetadata> metadata() override { return real_->metadata(); }
  OsResult<FileIdentity> identity() override { return real_->identity(); }
  OsResult<bool> still_linked() override { return real_->still_linked(); }

  OsResult<size_t> read(char* buffer, size_t size) override {
    if (fault_ == ReadFault::exception) throw std::runtime_error("read failed by the test");
    if (fault_ == ReadFault::pause) {
      fault_.reset();
      std::unique_lock lock(owner_.mutex_);
      ++owner_.paused_;
      owner_.changed_.notify_all();
      owner_.changed_.wait(lock, [this] { return owner_.released_; });
      --owner_.paused_;
    }
    return (other_ ? other_ : real_)->read(buffer, size);
  }

 private:
  FaultyReads& owner_;
  std::unique_ptr<OpenFile> real_;
  std::optional<ReadFault> fault_;
  std::unique_ptr<OpenFile> other_;
};

void FaultyReads::add(const std::string& path, int open, ReadFault fault, const std::string& other) {
  std::lock_guard lock(mutex_);
  rules_[path].push_back(Rule{open, fault, other});
}

OsResult<std::unique_ptr<OpenFile>> FaultyReads::open_file(const std::string& path) {
  std::optional<Rule> rule;
  {
    std::lock_guard lock(mutex_);
    const int open = ++opens_[path];
    for (const Rule& candidate : rules_[path]) {
      if (candidate.open == open || (candidate.fault == ReadFault::refuse && candidate.open < open)) {
        rule = candidate;
      }
    }
  }
  if (rule && rule->fault == ReadFault::refuse) {
    return OsError{"Permission denied (os error 13)", "permission denied"};
  }
  OsResult<std::unique_ptr<OpenFile>> real = PlatformWrapper::open_file(path);
  if (!real) return real;
  std::unique_ptr<OpenFile> other;
  if (rule && rule->fault == ReadFault::other_bytes) {
    OsResult<std::unique_ptr<OpenFile>> opened = PlatformWrapper::open_file(rule->other);
    if (!opened) throw std::runtime_error("cannot open " + rule->other);
    other = std::move(*opened);
  }
  std::optional<ReadFault> fault;
  if (rule && rule->fault != ReadFault::other_bytes) fault = rule->fault;
  {
    std::lock_guard lock(mutex_);
    ++open_files_;
  }
  return std::unique_ptr<OpenFile>(std::make_unique<File>(*this, std::move(*real), fault, std::move(other)));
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
    gate = std::exchange(next_, Gate::open);
  }
  if (gate == Gate::refuse) return Error{"Resource temporarily unavailable (os error 11)"};
  if (gate == Gate::open) return PlatformWrapper::start_detached_thread(stack_bytes, std::move(body));
  return PlatformWrapper::start_detached_thread(stack_bytes, [this, body = std::move(body)] {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return released_; });
    }
    body();
  });
}

}  // namespace heathmoor::testing
