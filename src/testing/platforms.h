#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

// Platforms for tests: the real one with one behaviour changed.
namespace heathmoor::testing {

// A listing of entries read in advance, delivered in the order given.
class ListedEntries : public DirectoryListing {
 public:
  explicit ListedEntries(std::vector<OsResult<DirectoryEntry>> entries) : entries_(std::move(entries)) {}
  std::optional<OsResult<DirectoryEntry>> next() override {
    if (next_ == entries_.size()) return std::nullopt;
    return std::move(entries_[next_++]);
  }

 private:
  std::vector<OsResult<DirectoryEntry>> entries_;
  size_t next_ = 0;
};

// Lists every folder in a fixed order, so that ids and walk order are known:
// by the rank of each name in `order`, names without a rank last, by name.
class OrderedPlatform : public PlatformWrapper {
 public:
  explicit OrderedPlatform(std::vector<std::string> order = {}, Platform& inner = default_platform())
      : PlatformWrapper(inner), order_(std::move(order)) {}

  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
    auto listing = PlatformWrapper::list_directory(path);
    if (!listing) return listing;
    std::vector<OsResult<DirectoryEntry>> entries;
    while (auto next = (*listing)->next()) entries.push_back(std::move(*next));
    auto key = [this](const OsResult<DirectoryEntry>& entry) {
      const std::string name = entry ? entry->name : std::string();
      const auto rank = std::find(order_.begin(), order_.end(), name) - order_.begin();
      return std::pair(rank, name);
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&key](const auto& a, const auto& b) { return key(a) < key(b); });
    return std::unique_ptr<DirectoryListing>(std::make_unique<ListedEntries>(std::move(entries)));
  }

 private:
  std::vector<std::string> order_;
};

// The real file system under an environment of the test's choosing.
class FakeEnvironment : public PlatformWrapper {
 public:
  FakeEnvironment(std::map<std::string, std::string> variables, Platform& inner)
      : PlatformWrapper(inner), variables_(std::move(variables)) {}
  std::optional<std::string> environment_variable(const std::string& name) override {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> variables_;
};

// Reports a single processor, so that work spread over processors runs on
// one thread in a known order: a test that pauses or cancels it knows which
// files were reached.
class OneProcessor : public PlatformWrapper {
 public:
  explicit OneProcessor(Platform& inner = default_platform()) : PlatformWrapper(inner) {}
  unsigned processor_count() override { return 1; }
};

// Holds the walk inside a listing: after `entries_before_pause` entries of
// the first listing, the next read waits until release(). A test can then
// act on a scan that is certainly still running.
class PausingPlatform : public PlatformWrapper {
 public:
  explicit PausingPlatform(size_t entries_before_pause, Platform& inner = default_platform())
      : PlatformWrapper(inner), before_pause_(entries_before_pause) {}

  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override;

  // Waits until the walk has reached the pause; false after 30 s without.
  bool wait_until_paused();
  void release();

 private:
  class Listing;
  size_t before_pause_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool first_listing_ = true;
  bool paused_ = false;
  bool released_ = false;
};

// Runs short of what a container or a busy desktop may refuse: thread
// starts, or the opens of folders and files (a listing or a file), which
// fail for want of descriptors or throw std::bad_alloc. Each shortage
// refuses `calls` calls of its kind from call number `from_call` on
// (counted from 1 over all threads), each path at most once, so that an
// open tried again succeeds; kEvery refuses every call from then on.
class ShortOfResources : public PlatformWrapper {
 public:
  enum class Resource { threads, descriptors, memory };
  static constexpr int kEvery = 1 << 30;
  struct Shortage {
    Resource resource;
    int from_call;
    int calls = 1;
  };

  explicit ShortOfResources(std::vector<Shortage> shortages, Platform& inner = default_platform())
      : PlatformWrapper(inner), shortages_(std::move(shortages)) {}

  std::optional<std::thread> start_thread(std::function<void()> body) override {
    if (refuses(Resource::threads)) return std::nullopt;
    return PlatformWrapper::start_thread(std::move(body));
  }
  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
    if (std::optional<OsError> refused = refuse_open(path)) return *refused;
    return PlatformWrapper::list_directory(path);
  }
  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    if (std::optional<OsError> refused = refuse_open(path)) return *refused;
    return PlatformWrapper::open_file(path);
  }
  // Opens refused so far.
  int refused_opens() {
    std::lock_guard lock(mutex_);
    return refused_opens_;
  }

 private:
  std::optional<OsError> refuse_open(const std::string& path) {
    const bool short_of_memory = refuses(Resource::memory, &path);
    if (refuses(Resource::descriptors, &path)) return OsError{"Too many open files (os error 24)", kTooManyOpenFiles};
    if (short_of_memory) throw std::bad_alloc();
    return std::nullopt;
  }
  bool refuses(Resource resource, const std::string* path = nullptr) {
    std::lock_guard lock(mutex_);
    const int call = ++calls_[static_cast<int>(resource)];
    for (size_t s = 0; s < shortages_.size(); ++s) {
      const Shortage& shortage = shortages_[s];
      if (shortage.resource != resource || call < shortage.from_call || refusals_[s] >= shortage.calls) continue;
      if (path && shortage.calls != kEvery && !refused_paths_.insert(*path).second) continue;
      ++refusals_[s];
      if (path) ++refused_opens_;
      return true;
    }
    return false;
  }

  const std::vector<Shortage> shortages_;
  std::mutex mutex_;
  int calls_[3] = {};
  std::vector<int> refusals_ = std::vector<int>(shortages_.size());
  std::set<std::string> refused_paths_;
  int refused_opens_ = 0;
};

}  // namespace heathmoor::testing
