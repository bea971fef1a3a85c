#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace heathmoor {

// Thrown by Guarded::lock() when an earlier holder left the lock by an
// exception: the value it guards may be half-changed, so nobody may use it.
class BrokenLock : public std::runtime_error {
 public:
  BrokenLock() : std::runtime_error("a shared state lock was left broken by an earlier failure") {}
};

// A value behind a mutex that stays broken once a holder fails.
//
// A holder that leaves its Locked scope by an exception marks the lock
// broken; from then on lock() throws BrokenLock and lock_unless_broken()
// returns nothing, forever. Thread-safe.
template <typename T>
class Guarded {
 public:
  class Locked {
   public:
    Locked(Locked&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;

    ~Locked() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->broken_ = true;
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Locked(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // A hold that only reads. Leaving it by an exception (a copy that runs out
  // of memory) leaves the value as it was, so it never breaks the lock.
  class Reading {
   public:
    Reading(Reading&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    Reading& operator=(Reading&&) = delete;

    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Reading(Guarded& owner) : owner_(&owner), lock_(owner.mutex_) {}

    const Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Blocks until the lock is free. Throws BrokenLock when it is broken.
  Locked lock() {
    std::optional<Locked> held = lock_unless_broken();
    if (!held) throw BrokenLock();
    return std::move(*held);
  }

  // As lock, for a holder that only reads.
  Reading read() {
    Reading held(*this);
    if (broken_) throw BrokenLock();
    return held;
  }

  // Blocks until the lock is free; nothing when it is broken.
  std::optional<Locked> lock_unless_broken() {
    Locked held(*this);
    if (broken_) return std::nullopt;
    return std::optional<Locked>(std::move(held));
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  T value_;
};

}  // namespace heathmoor
