#include "duplicates/comparison_worker.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "duplicates/group_order.h"
#include "duplicates/open_unchanged.h"
#include "duplicates/sha256.h"
#include "platform/paths.h"

namespace heathmoor {
namespace {

// Files are read in blocks of at most this size, so memory stays bounded
// whatever the file sizes.
constexpr uint64_t kBlockBytes = 1024 * 1024;
// Members compared with one reading of their reference copy. It bounds the
// files a worker holds open at once.
constexpr size_t kVerifyBatch = 16;
// Of the descriptors that the process may still open, the share that a
// comparison's files take: the rest of the program opens files meanwhile.
constexpr size_t kDescriptorShareDivisor = 2;
// What a worker holds open besides the members it verifies: the reference
// copy, and a level of a path while an open checks it.
constexpr size_t kDescriptorsBesideMembers = 2;

// How many workers compare, and how many members each verifies at once,
// so that the files they hold open stay within what the process may open.
struct Sizing {
  unsigned workers = 1;
  size_t batch = kVerifyBatch;
};

Sizing sizing(Platform& os, unsigned workers) {
  Sizing sized{std::max(workers, 1u), kVerifyBatch};
  const std::optional<size_t> available = os.descriptors_available();
  if (!available) return sized;
  const size_t share = *available / kDescriptorShareDivisor;
  const size_t per_worker_least = kDescriptorsBesideMembers + 1;
  sized.workers = static_cast<unsigned>(std::clamp<size_t>(share / per_worker_least, 1, sized.workers));
  sized.batch = std::clamp<size_t>(share / sized.workers, per_worker_least, kVerifyBatch + kDescriptorsBesideMembers) -
                kDescriptorsBesideMembers;
  return sized;
}

struct IdentityHash {
  size_t operator()(const FileIdentity& identity) const {
    return std::hash<uint64_t>()(identity.file_index * 0x9E3779B97F4A7C15ULL ^ identity.volume_serial);
  }
};

// What the worker keeps of a candidate: the facts that open_unchanged checks
// and a group records, its folder and its name. The name points into the
// scan's name store, which neither moves nor changes while the comparison
// holds the scan busy; a path is put together only where one is needed
// (opening the file, the order of a digest group). So a candidate costs no
// allocation of its own, however many of the scan's files share a size.
struct Candidate {
  uint32_t id = 0;
  uint32_t folder = 0;  // in Candidates::folders
  std::string_view name;
  uint64_t logical = 0;
  uint64_t allocated = 0;
  uint64_t files = 0;
  uint64_t modified = 0;
  FileIdentity identity;

  DuplicateCopy copy() const { return DuplicateCopy{id, allocated, files, modified, identity}; }
};

// The candidates of one size shared by two or more, and what becomes of them.
struct SizeGroup {
  uint64_t size = 0;
  std::vector<Candidate> files;  // in candidate order
  std::vector<std::optional<Sha256Digest>> digests;  // by file; nothing for a file that failed
  std::vector<DuplicateGroup> confirmed;  // in digest order, ids given when recorded
};

struct Candidates {
  std::vector<std::string> folders;  // native paths of the folders that hold candidates
  std::vector<SizeGroup> groups;     // by ascending size

  std::string native_path(const Candidate& file) const { return join_path(folders[file.folder], file.name); }

  // What open_unchanged reads of the item.
  ItemView to_open(const Candidate& file) const {
    ItemView view;
    view.logical = file.logical;
    view.modified = file.modified;
    view.native_path = native_path(file);
    view.identity = file.identity;
    return view;
  }
};

// Candidates copied under one hold of the scan's lock: get_view and the
// other commands that read the scan wait for it meanwhile.
constexpr size_t kCopiesPerHold = 4096;

// Nothing once the cancel flag is seen.
Candidates collect_candidates(ScanState& scan, const std::atomic<bool>& cancel) {
  struct Facts {
    uint32_t id;
    uint64_t logical;
    FileIdentity identity;
  };
  // The lock is held only for copying: the compact facts of every file
  // first, then the candidates among those that share a size, a few
  // thousand at a time, so that a tree where nearly every file shares its
  // size keeps the other readers of the scan waiting for moments, not for
  // the whole copy. The items cannot change in between: the busy flag keeps
  // recycling and new scans away.
  std::vector<Facts> files;
  {
    auto data = scan.data.read();
    for (size_t id = 0; id < data->items.size(); ++id) {
      const ScanItem& item = data->items[id];
      if (item.directory || item.note.has_value() || item.logical == 0 || !item.identity) continue;
      files.push_back(Facts{static_cast<uint32_t>(id), item.logical, *item.identity});
    }
  }
  std::unordered_set<FileIdentity, IdentityHash> seen;
  std::map<uint64_t, std::vector<uint32_t>> ids_by_size;
  for (const Facts& file : files) {
    if (seen.insert(file.identity).second) ids_by_size[file.logical].push_back(file.id);
  }
  std::erase_if(ids_by_size, [](const auto& group) { return group.second.size() < 2; });
  files = {};
  seen = {};

  Candidates candidates;
  candidates.groups.reserve(ids_by_size.size());
  // The files that share a size lie mostly in few folders: each folder's
  // path is built once, not again for every file in it.
  std::unordered_map<uint32_t, uint32_t> folder_index;  // by the folder's item id
  std::optional<Guarded<ScanData>::Reading> data;
  size_t copied = 0;
  for (const auto& [size, ids] : ids_by_size) {
    SizeGroup& group = candidates.groups.emplace_back();
    group.size = size;
    group.files.reserve(ids.size());
    for (uint32_t id : ids) {
      if (copied++ % kCopiesPerHold == 0) {
        data.reset();
        if (cancel.load()) return {};
        data.emplace(scan.data.read());
      }
      const ScanItem& item = (*data)->items[id];
      const auto [folder, added] =
          folder_index.try_emplace(item.parent, static_cast<uint32_t>(candidates.folders.size()));
      if (added) candidates.folders.push_back((*data)->native_path(item.parent));
      group.files.push_back(Candidate{id, folder->second, (*data)->name(item), item.logical, item.allocated, item.files,
                                      item.modified, *item.identity});
    }
    group.digests.resize(ids.size());
  }
  return candidates;
}

// A file in the trash is never compared: kept as a group's reference copy,
// it would let the only copy outside the trash follow it there. Read
// outside the scan's lock, for the files that share a size. Lying inside a
// trash is a matter of the folder that holds the file, and asking costs
// system calls for every level of the path, so it is asked once per folder;
// on a tree of many folders that is still a lookup for nearly every file,
// so the cancel flag is read before each, and once it is seen no group is left.
void drop_files_in_trash(Platform& os, const std::atomic<bool>& cancel, Candidates& candidates) {
  std::vector<std::optional<bool>> folder_in_trash(candidates.folders.size());
  auto in_trash = [&](const Candidate& file) {
    if (cancel.load()) return true;
    std::optional<bool>& known = folder_in_trash[file.folder];
    if (!known) known = os.is_in_trash(candidates.native_path(file));
    return *known;
  };
  for (SizeGroup& group : candidates.groups) {
    std::erase_if(group.files, in_trash);
    group.digests.resize(group.files.size());
  }
  std::erase_if(candidates.groups, [](const SizeGroup& group) { return group.files.size() < 2; });
}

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

// One run of the comparison. Each method that writes progress takes the
// comparison's lock for that write alone; a broken lock throws BrokenLock.
class Comparison {
 public:
  Comparison(ComparisonState& state, Platform& os, Sizing sized)
      : state_(state),
        os_(os),
        workers_(sized.workers),
        verify_batch_(sized.batch),
        buffers_(workers_),
        reading_(workers_),
        files_held_(workers_),
        waiting_for_files_(workers_) {}

  void run(ScanState& scan) {
    candidates_ = collect_candidates(scan, state_.cancel);
    drop_files_in_trash(os_, state_.cancel, candidates_);
    // A stop while the size groups are being formed leaves them partial:
    // their count would be no fact about the scan, so candidates stays 0.
    if (cancelled()) return;
    std::vector<size_t> member_counts;
    member_counts.reserve(candidates_.groups.size());
    uint64_t members = 0;
    for (const SizeGroup& group : candidates_.groups) {
      member_counts.push_back(group.files.size());
      members += group.files.size();
    }
    state_.data.lock()->candidates = members;
    run_in_group_order(member_counts, workers_,
                       GroupSteps{
                           [this](unsigned worker, size_t g, size_t m) { return hash_member(worker, g, m); },
                           [this](unsigned worker, size_t g) { return verify_group(worker, g); },
                           [this](size_t g, bool waited) { return record(g, waited); },
                       },
                       os_);
    end_status();
  }

 private:
  // A copy of a digest group's member while it is compared with the
  // reference copy.
  struct Copy {
    size_t member = 0;      // in its size group
    Position at;            // of its verification
    uint64_t equal = 0;     // bytes found equal so far
    std::unique_ptr<OpenFile> file;  // while it is still being compared
    bool failed = false;    // opening or reading failed
  };

  // Read buffers of one worker, made at its first use: two for verifying,
  // the first of them for hashing. Left unfilled: only bytes just read are
  // ever looked at, and a page of a buffer takes memory only once a read
  // reaches it, so small files cost no more than their size.
  struct Buffers {
    std::unique_ptr<char[]> first;
    std::unique_ptr<char[]> second;
  };

  // A file as the status shows it.
  struct Progress {
    Position at;         // of its step
    uint64_t bytes = 0;  // hashed or found equal so far
    uint64_t total = 0;  // its recorded size
  };

  // What one worker is reading: the file it hashes, or of the members it
  // compares with their reference copy the first still being compared.
  struct Reading {
    std::optional<Progress> file;  // nothing between files
    std::string name;              // as the status shows it
  };

  // A file's digest, or why there is none.
  struct Hashed {
    std::optional<Sha256Digest> digest;  // nothing when the file cannot be opened or read
    bool interrupted = false;            // a cancel arrived during its reads
  };

  bool cancelled() const { return state_.cancel.load(); }

  // A file a worker holds open, counted so that a worker short of
  // descriptors knows when others have closed theirs.
  class HeldFile : public OpenFile {
   public:
    HeldFile(std::unique_ptr<OpenFile> file, Comparison& owner, unsigned worker)
        : file_(std::move(file)), owner_(owner), worker_(worker) {
      owner_.files_held_[worker_].fetch_add(1);
    }
    ~HeldFile() override {
      file_.reset();
      owner_.closed_file(worker_);
    }
    OsResult<LinkMetadata> metadata() override { return file_->metadata(); }
    OsResult<FileIdentity> identity() override { return file_->identity(); }
    OsResult<size_t> read(char* buffer, size_t size) override { return file_->read(buffer, size); }
    OsResult<bool> still_linked() override { return file_->still_linked(); }

   private:
    std::unique_ptr<OpenFile> file_;
    Comparison& owner_;
    const unsigned worker_;
  };

  // Opens the file for the worker with open_unchanged. One that cannot be
  // opened for want of descriptors, which says nothing about the file, is
  // opened again once another worker has closed a file, or at once when
  // every other worker holding files waits too: throws ShortOfDescriptors
  // when that fails as well, which ends the run, as nothing could be
  // compared any more.
  Result<std::unique_ptr<OpenFile>> open(unsigned worker, const Candidate& file) {
    bool short_of_descriptors = false;
    Result<std::unique_ptr<OpenFile>> opened = open_unchanged(os_, candidates_.to_open(file), short_of_descriptors);
    if (!opened && short_of_descriptors) {
      wait_for_closed_files(worker);
      opened = open_unchanged(os_, candidates_.to_open(file), short_of_descriptors);
      if (!opened && short_of_descriptors) throw ShortOfDescriptors();
    }
    if (!opened) return opened;
    return std::unique_ptr<OpenFile>(std::make_unique<HeldFile>(std::move(*opened), *this, worker));
  }

  void closed_file(unsigned worker) {
    files_held_[worker].fetch_sub(1);
    // Seen by a waiter either here or in its own test of the counts.
    if (waiters_.load() > 0) {
      { std::lock_guard lock(files_mutex_); ++files_closed_; }
      file_closed_.notify_all();
    }
  }

  void wait_for_closed_files(unsigned worker) {
    std::unique_lock lock(files_mutex_);
    const uint64_t closed = files_closed_;
    waiting_for_files_[worker] = true;
    waiters_.fetch_add(1);
    file_closed_.notify_all();  // others that wait may now be the only holders left
    file_closed_.wait(lock, [&] {
      if (files_closed_ != closed) return true;
      for (unsigned other = 0; other < workers_; ++other) {
        if (other != worker && files_held_[other].load() > 0 && !waiting_for_files_[other]) return false;
      }
      return true;
    });
    waiters_.fetch_sub(1);
    waiting_for_files_[worker] = false;
  }

  Buffers& buffers(unsigned worker) {
    Buffers& own = buffers_[worker];
    if (!own.first) {
      own.first = std::make_unique_for_overwrite<char[]>(kBlockBytes);
      own.second = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    }
    return own;
  }

  // The status names one file that is being read, with its own bytes and
  // size: the file it names stays until it is done, and then the status
  // moves on to the file in work that one worker would reach first; a file
  // begun meanwhile is read unseen until then. With nothing else in work
  // the status keeps the file done last, until the next one begins. So one
  // worker writes exactly the sequence it always did. Each of these runs
  // under the comparison's lock, which also guards reading_, shown_,
  // furthest_ and interrupted_; after each block a worker takes it once, to
  // store its bytes.
  void begin_file(unsigned worker, const Position& at, const Candidate& file, uint64_t done = 0) {
    std::string name = display_form(file.name);
    auto data = state_.data.lock();
    Reading& reading = reading_[worker];
    reading.file = Progress{at, done, file.logical};
    reading.name = std::move(name);
    note_furthest(*reading.file);
    if (!shown_ || *shown_ == worker) show(worker, *data);
  }

  void publish_bytes(unsigned worker, uint64_t done) {
    auto data = state_.data.lock();
    Progress& file = *reading_[worker].file;
    file.bytes = done;
    if (furthest_->at == file.at) furthest_->bytes = done;
    if (shown_ == worker) data->file_bytes = done;
  }

  // Requires: the comparison's lock is held.
  void end_file(unsigned worker, ComparisonData& data) {
    reading_[worker].file.reset();
    if (shown_ != worker) return;
    shown_.reset();
    std::optional<unsigned> first;
    for (unsigned other = 0; other < workers_; ++other) {
      const std::optional<Progress>& file = reading_[other].file;
      if (file && (!first || file->at < reading_[*first].file->at)) first = other;
    }
    if (first) show(*first, data);
  }

  // Requires: the comparison's lock is held; the worker is reading a file.
  void show(unsigned worker, ComparisonData& data) {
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

  // What the status would show last with one worker. Requires: the
  // comparison's lock is held.
  void note_furthest(const Progress& file) {
    if (!furthest_ || furthest_->at <= file.at) furthest_ = file;
  }

  bool hash_member(unsigned worker, size_t g, size_t m) {
    if (cancelled()) return false;
    SizeGroup& group = candidates_.groups[g];
    begin_file(worker, Position{g, Position::Phase::hashing, m}, group.files[m]);
    Hashed hashed = hash(worker, group.files[m], buffers(worker).first.get());
    auto data = state_.data.lock();
    if (hashed.interrupted) {
      interrupt(worker, *data);
      return false;
    }
    group.digests[m] = hashed.digest;
    if (!group.digests[m]) ++data->skipped;
    ++data->checked;
    end_file(worker, *data);
    return true;
  }

  Hashed hash(unsigned worker, const Candidate& file, char* block) {
    Result<std::unique_ptr<OpenFile>> opened = open(worker, file);
    if (!opened) return {};
    Sha256 digest;
    uint64_t done = 0;
    while (true) {
      if (cancelled()) return Hashed{std::nullopt, true};
      OsResult<size_t> got = (*opened)->read(block, kBlockBytes);
      if (!got) return {};
      if (*got == 0) break;
      digest.update(block, *got);
      done += *got;
      publish_bytes(worker, done);
    }
    return Hashed{digest.finish()};
  }

  // Compares the members of each digest group with its reference copy. False
  // when a cancel ended the run; the groups confirmed before it stay. A
  // cancel already set yields nothing of this group: its last member step
  // may have met the cancel mid-read and still returned, and one worker
  // alone would have stopped before any further step of the group.
  bool verify_group(unsigned worker, size_t g) {
    if (cancelled()) return false;
    SizeGroup& group = candidates_.groups[g];
    std::map<Sha256Digest, std::vector<size_t>> by_digest;  // ascending digest bytes
    for (size_t m = 0; m < group.files.size(); ++m) {
      if (group.digests[m]) by_digest[*group.digests[m]].push_back(m);
    }
    group.digests = {};
    size_t verified = 0;  // members compared so far in this size group
    bool go_on = true;
    for (auto& [digest, members] : by_digest) {
      if (members.size() < 2) continue;
      // std::string orders by unsigned bytes, a prefix first.
      std::vector<std::pair<std::string, size_t>> by_path;
      for (size_t m : members) by_path.emplace_back(display_form(candidates_.native_path(group.files[m])), m);
      std::stable_sort(by_path.begin(), by_path.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < members.size(); ++i) members[i] = by_path[i].second;
      std::vector<size_t> matched{members.front()};
      for (size_t first = 1; go_on && first < members.size(); first += verify_batch_) {
        const size_t end = std::min(first + verify_batch_, members.size());
        go_on = verify_batch(worker, g, members.front(), {members.begin() + first, members.begin() + end},
                             verified, matched);
        verified += end - first;
      }
      if (!go_on) break;
      if (matched.size() >= 2) {
        DuplicateGroup confirmed{0, group.size, {}};
        confirmed.items.reserve(matched.size());
        for (size_t m : matched) confirmed.items.push_back(group.files[m].copy());
        group.confirmed.push_back(std::move(confirmed));
      }
    }
    group.files = {};
    return go_on;
  }

  // Compares members with the reference copy, reading the reference once
  // for all of them, chunk by chunk, and appends those equal to matched.
  // The counters come out as if each member had been compared on its own,
  // one after the other, and so does the status a run ends with; meanwhile
  // the status names the first member still being compared. False when a
  // cancel was seen.
  bool verify_batch(unsigned worker, size_t g, size_t reference_member, const std::vector<size_t>& members,
                    size_t first_verified, std::vector<size_t>& matched) {
    if (cancelled()) return false;
    const SizeGroup& group = candidates_.groups[g];
    const Candidate& reference = group.files[reference_member];
    std::vector<Copy> copies;
    copies.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      Copy& copy = copies.emplace_back();
      copy.member = members[i];
      copy.at = Position{g, Position::Phase::verifying, first_verified + i};
    }
    auto begin_copy = [&](size_t i) {
      begin_file(worker, copies[i].at, group.files[copies[i].member], copies[i].equal);
    };
    begin_copy(0);

    Result<std::unique_ptr<OpenFile>> source = open(worker, reference);
    if (!source) {
      // Every member fails, one after the other, the first already begun.
      for (size_t i = 0; i < copies.size(); ++i) {
        if (i > 0 && cancelled()) return false;
        if (i > 0) begin_copy(i);
        auto data = state_.data.lock();
        ++data->skipped;
        end_file(worker, *data);
      }
      return true;
    }
    for (Copy& copy : copies) {
      Result<std::unique_ptr<OpenFile>> opened = open(worker, group.files[copy.member]);
      if (opened) {
        copy.file = std::move(*opened);
      } else {
        copy.failed = true;
      }
    }
    Buffers& own = buffers(worker);
    uint64_t failures = std::count_if(copies.begin(), copies.end(), [](const Copy& copy) { return copy.failed; });
    // The first copy still being compared is the one in work, the one
    // this worker is reading as far as the status is concerned.
    auto in_work = [&copies](size_t from) {
      while (from < copies.size() && !copies[from].file) ++from;
      return from;
    };
    size_t working = in_work(0);
    if (working != 0 && working < copies.size()) begin_copy(working);

    for (uint64_t done = 0; done < reference.logical && working < copies.size();) {
      if (cancelled()) {
        auto data = state_.data.lock();
        data->skipped += failures;
        interrupt(worker, *data);
        return false;
      }
      const auto chunk = static_cast<size_t>(std::min(reference.logical - done, kBlockBytes));
      const bool source_read = static_cast<bool>((*source)->read_exact(own.first.get(), chunk));
      for (Copy& copy : copies) {
        if (!copy.file) continue;
        if (!source_read || !copy.file->read_exact(own.second.get(), chunk)) {
          copy.failed = true;
          ++failures;
          copy.file.reset();
        } else if (std::memcmp(own.first.get(), own.second.get(), chunk) != 0) {
          copy.file.reset();
        } else {
          copy.equal = done + chunk;
        }
      }
      done += chunk;
      const size_t was = working;
      working = in_work(working);
      if (working == was) {
        publish_bytes(worker, copies[working].equal);
      } else if (working < copies.size()) {
        begin_copy(working);
      }
    }
    {
      auto data = state_.data.lock();
      data->skipped += failures;
      // Compared one after the other, the last member would have been the
      // last file shown.
      note_furthest(Progress{copies.back().at, copies.back().equal, reference.logical});
      end_file(worker, *data);
    }
    for (const Copy& copy : copies) {
      if (copy.file) matched.push_back(copy.member);
    }
    return true;
  }

  // The worker's file met the cancel during its reads. Such a file was
  // only interrupted, so it is counted neither as checked nor as skipped:
  // nothing is known against it. Several workers may each have been
  // reading one, where one worker alone would have been reading only the
  // first of them in its order; that first is the file the status keeps at
  // the end. Requires: the comparison's lock is held.
  void interrupt(unsigned worker, ComparisonData& data) {
    const Progress& file = *reading_[worker].file;
    if (!interrupted_ || file.at < interrupted_->at) interrupted_ = file;
    end_file(worker, data);
  }

  // Once every worker has ended: the status keeps the last file of the run
  // as one worker would have: the file that met the cancel, or else the
  // last one in its order.
  void end_status() {
    auto data = state_.data.lock();
    if (const std::optional<Progress>& last = interrupted_ ? interrupted_ : furthest_) {
      data->file_bytes = last->bytes;
      data->file_total = last->total;
    }
  }

  // Records group g's confirmed groups. A group that waited for a smaller
  // one is recorded only while no cancel has been asked for: one worker
  // alone would have looked at the flag before starting on it, after the
  // smaller group's work, and ended there. False when a cancel ends the run.
  bool record(size_t g, bool waited) {
    if (waited && cancelled()) return false;
    for (DuplicateGroup& confirmed : candidates_.groups[g].confirmed) {
      bool recorded = false;
      {
        // A list that cannot grow stays as it was; the failure is thrown
        // once the lock is released, which it must not leave broken.
        auto data = state_.data.lock();
        confirmed.id = data->groups.size();
        try {
          data->groups.push_back(std::move(confirmed));
          recorded = true;
        } catch (const std::bad_alloc&) {
        }
      }
      if (!recorded) throw std::bad_alloc();
    }
    candidates_.groups[g].confirmed = {};
    return true;
  }

  ComparisonState& state_;
  Platform& os_;
  const unsigned workers_;
  const size_t verify_batch_;
  Candidates candidates_;
  std::vector<Buffers> buffers_;  // by worker
  // Guarded by the comparison's lock:
  std::vector<Reading> reading_;        // by worker
  std::optional<unsigned> shown_;       // the worker whose file the status shows, while it reads it
  std::optional<Progress> furthest_;    // the file begun last in one worker's order
  std::optional<Progress> interrupted_;  // the first file whose reads met the cancel
  // The files each worker holds open, and the workers that wait for others
  // to close theirs (guarded by files_mutex_, as is files_closed_).
  std::vector<std::atomic<size_t>> files_held_;
  std::atomic<unsigned> waiters_{0};
  std::mutex files_mutex_;
  std::condition_variable file_closed_;
  std::vector<bool> waiting_for_files_;
  uint64_t files_closed_ = 0;
};

}  // namespace

void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os) noexcept {
  run_comparison(scan, comparison, os, os.processor_count());
}

void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os, unsigned workers) noexcept {
  ComparisonFailure failure = ComparisonFailure::none;
  try {
    Comparison(comparison, os, sizing(os, workers)).run(scan);
  } catch (const std::bad_alloc&) {
    failure = ComparisonFailure::out_of_memory;
  } catch (const ShortOfDescriptors&) {
    failure = ComparisonFailure::too_many_open_files;
  } catch (...) {
    failure = ComparisonFailure::unexpected;
  }
  if (auto data = comparison.data.lock_unless_broken()) {
    const bool cancelled = failure != ComparisonFailure::none || comparison.cancel.load();
    (*data)->phase = cancelled ? ComparisonPhase::cancelled : ComparisonPhase::complete;
    (*data)->stage = cancelled ? ComparisonStage::cancelled : ComparisonStage::complete;
    (*data)->failure = failure;
    (*data)->current_file.clear();
  }
  // Only after the comparison's lock is released: never both at once.
  if (auto data = scan.data.lock_unless_broken()) (*data)->busy = false;
}

}  // namespace heathmoor
