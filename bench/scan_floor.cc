// The floor under any scan of a folder on this machine: a bare walk that
// lists every folder below the root and describes every entry with statx,
// the calls our scan makes for them, on as many threads as our scan uses,
// staying on the root's mount and keeping nothing but a count. bench/scan
// times it beside our scan. Prints one JSON line with the entries counted.
//
// Folders wait on one shared stack; a thread takes the folder pushed last,
// lists it and pushes the subfolders it found in one hold of the lock.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kFields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                             STATX_MTIME | STATX_MNT_ID;
constexpr size_t kListingBytes = 32 * 1024;

class FloorWalk {
 public:
  explicit FloorWalk(std::string root) { waiting_.push_back(std::move(root)); }

  uint64_t run(unsigned threads) {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
    for (std::thread& worker : workers) worker.join();
    return entries_ + 1;  // the root
  }

 private:
  void work() {
    auto buffer = std::make_unique<char[]>(kListingBytes);
    std::vector<std::string> found;
    uint64_t entries = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return !waiting_.empty() || busy_ == 0; });
      if (waiting_.empty()) break;
      std::string folder = std::move(waiting_.back());
      waiting_.pop_back();
      ++busy_;
      lock.unlock();
      entries += list(folder, buffer.get(), found);
      lock.lock();
      --busy_;
      for (std::string& path : found) waiting_.push_back(std::move(path));
      found.clear();
      if (!waiting_.empty() || busy_ == 0) changed_.notify_all();
    }
    entries_ += entries;
  }

  // Describes every entry of folder; answers how many it met and adds the
  // subfolders on the folder's mount to found.
  uint64_t list(const std::string& folder, char* buffer, std::vector<std::string>& found) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kFields, &status) != 0) {
      ::close(fd);
      return 0;
    }
    const uint64_t mount = status.stx_mnt_id;
    uint64_t entries = 0;
    while (true) {
      const ssize_t got = ::getdents64(fd, buffer, kListingBytes);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
        at += record->d_reclen;
        const char* name = record->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        ++entries;
        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kFields, &status) != 0) continue;
        if (S_ISDIR(status.stx_mode) && status.stx_mnt_id == mount) found.push_back(folder + "/" + name);
      }
    }
    ::close(fd);
    return entries;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> waiting_;
  unsigned busy_ = 0;
  std::atomic<uint64_t> entries_{0};
};

// Our scan's threads: its walk and one reading ahead for every other
// processor that the process may run on.
unsigned scan_threads() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return std::max(1, CPU_COUNT(&allowed));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: scan_floor FOLDER\n";
    return 2;
  }
  std::string root = argv[1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const uint64_t entries = FloorWalk(root).run(scan_threads());
  std::cout << "{\"entries\": " << entries << "}\n";
  return 0;
}
