#include "duplicates/comparison_worker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "duplicates/open_unchanged.h"
#include "duplicates/sha256.h"

namespace heathmoor {
namespace {

// Files are read in blocks of at most this size, so memory stays bounded
// whatever the file sizes.
constexpr uint64_t kBlockBytes = 1024 * 1024;

struct IdentityHash {
  size_t operator()(const FileIdentity& identity) const {
    return std::hash<uint64_t>()(identity.file_index * 0x9E3779B97F4A7C15ULL ^ identity.volume_serial);
  }
};

// Candidates of each size shared by two or more, by ascending size.
using SizeGroups = std::map<uint64_t, std::vector<ItemView>>;

SizeGroups collect_size_groups(ScanState& scan) {
  struct Candidate {
    uint32_t id;
    uint64_t logical;
    FileIdentity identity;
  };
  // Copying every candidate as an ItemView would build each one's path
  // while the scan's lock is held, for files mostly left out by size. The
  // lock is held twice instead, each time only for copying: the compact
  // facts of every candidate first, then the views of those that share a
  // size. The items cannot change in between: the busy flag keeps recycling
  // and new scans away.
  std::vector<Candidate> candidates;
  {
    auto data = scan.data.lock();
    for (size_t id = 0; id < data->items.size(); ++id) {
      const ScanItem& item = data->items[id];
      if (item.directory || item.note.has_value() || item.logical == 0 || !item.identity) continue;
      candidates.push_back(Candidate{static_cast<uint32_t>(id), item.logical, *item.identity});
    }
  }
  std::unordered_set<FileIdentity, IdentityHash> seen;
  std::map<uint64_t, std::vector<uint32_t>> ids_by_size;
  for (const Candidate& candidate : candidates) {
    if (seen.insert(candidate.identity).second) ids_by_size[candidate.logical].push_back(candidate.id);
  }
  std::erase_if(ids_by_size, [](const auto& group) { return group.second.size() < 2; });

  SizeGroups groups;
  auto data = scan.data.lock();
  for (const auto& [size, ids] : ids_by_size) {
    std::vector<ItemView>& members = groups[size];
    members.reserve(ids.size());
    for (uint32_t id : ids) members.push_back(snapshot_item(*data, id));
  }
  return groups;
}

// A file in the trash is never compared: kept as a group's reference copy,
// it would let the only copy outside the trash follow it there. Read
// outside the scan's lock, for the few files that share a size.
void drop_files_in_trash(Platform& os, SizeGroups& groups) {
  for (auto& [size, members] : groups) {
    std::erase_if(members, [&os](const ItemView& file) { return os.is_in_trash(file.native_path); });
  }
  std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
}

// One run of the comparison. Each method that writes progress takes the
// comparison's lock for that write alone; a broken lock throws BrokenLock.
class Comparison {
 public:
  Comparison(ComparisonState& state, Platform& os)
      : state_(state), os_(os), first_block_(kBlockBytes), second_block_(kBlockBytes) {}

  void run(ScanState& scan) {
    SizeGroups groups = collect_size_groups(scan);
    drop_files_in_trash(os_, groups);
    uint64_t members = 0;
    for (const auto& group : groups) members += group.second.size();
    state_.data.lock()->candidates = members;
    for (auto& [size, files] : groups) {
      if (!compare_size_group(size, files)) return;
    }
  }

 private:
  enum class Match { same, different, failed };

  bool cancelled() const { return state_.cancel.load(); }

  // False when the cancel flag ended the run.
  bool compare_size_group(uint64_t size, std::vector<ItemView>& files) {
    std::map<Sha256Digest, std::vector<ItemView>> by_digest;  // ascending digest bytes
    for (ItemView& file : files) {
      if (cancelled()) return false;
      begin_file(ComparisonStage::hashing, file);
      std::optional<Sha256Digest> digest = hash(file);
      {
        auto data = state_.data.lock();
        ++data->checked;
        if (!digest) ++data->skipped;
      }
      if (digest) by_digest[*digest].push_back(std::move(file));
    }
    for (auto& [digest, copies] : by_digest) {
      if (copies.size() < 2) continue;
      // std::string orders by unsigned bytes, a prefix first.
      std::stable_sort(copies.begin(), copies.end(),
                       [](const ItemView& a, const ItemView& b) { return a.path < b.path; });
      std::vector<ItemView> confirmed;
      confirmed.push_back(std::move(copies.front()));
      for (size_t member = 1; member < copies.size(); ++member) {
        if (cancelled()) return false;
        begin_file(ComparisonStage::verifying, copies[member]);
        const Match match = compare_bytes(confirmed.front(), copies[member]);
        if (match == Match::same) confirmed.push_back(std::move(copies[member]));
        if (match == Match::failed) ++state_.data.lock()->skipped;
      }
      if (confirmed.size() >= 2) {
        auto data = state_.data.lock();
        data->groups.push_back(DuplicateGroup{data->groups.size(), size, std::move(confirmed)});
      }
    }
    return true;
  }

  void begin_file(ComparisonStage stage, const ItemView& file) {
    auto data = state_.data.lock();
    data->stage = stage;
    data->current_file = file.name;
    data->file_bytes = 0;
    data->file_total = file.logical;
  }

  void publish_bytes(uint64_t done) { state_.data.lock()->file_bytes = done; }

  // Nothing when the file cannot be opened or read, or a cancel arrives
  // while it is read.
  std::optional<Sha256Digest> hash(const ItemView& file) {
    Result<std::unique_ptr<OpenFile>> opened = open_unchanged(os_, file);
    if (!opened) return std::nullopt;
    Sha256 digest;
    uint64_t done = 0;
    while (true) {
      if (cancelled()) return std::nullopt;
      OsResult<size_t> got = (*opened)->read(first_block_.data(), first_block_.size());
      if (!got) return std::nullopt;
      if (*got == 0) break;
      digest.update(first_block_.data(), *got);
      done += *got;
      publish_bytes(done);
    }
    return digest.finish();
  }

  // Reads both files in step, exactly their recorded size, and stops at the
  // first block that differs.
  Match compare_bytes(const ItemView& reference, const ItemView& member) {
    Result<std::unique_ptr<OpenFile>> first = open_unchanged(os_, reference);
    if (!first) return Match::failed;
    Result<std::unique_ptr<OpenFile>> second = open_unchanged(os_, member);
    if (!second) return Match::failed;
    uint64_t remaining = reference.logical;
    while (remaining > 0) {
      if (cancelled()) return Match::failed;
      const auto chunk = static_cast<size_t>(std::min(remaining, kBlockBytes));
      if (!(*first)->read_exact(first_block_.data(), chunk)) return Match::failed;
      if (!(*second)->read_exact(second_block_.data(), chunk)) return Match::failed;
      if (std::memcmp(first_block_.data(), second_block_.data(), chunk) != 0) return Match::different;
      publish_bytes(reference.logical - remaining + chunk);
      remaining -= chunk;
    }
    return Match::same;
  }

  ComparisonState& state_;
  Platform& os_;
  // Allocated once for the run, which keeps memory as bounded as buffers
  // per file would: a fresh 1 MiB buffer for every file made the allocator
  // hand its pages back and fault them in again, file after file. Hashing
  // uses the first.
  std::vector<char> first_block_;
  std::vector<char> second_block_;
};

}  // namespace

void run_comparison(ScanState& scan, ComparisonState& comparison, Platform& os) noexcept {
  bool failed = false;
  try {
    Comparison(comparison, os).run(scan);
  } catch (...) {
    failed = true;
  }
  if (auto data = comparison.data.lock_unless_broken()) {
    const bool cancelled = failed || comparison.cancel.load();
    (*data)->phase = cancelled ? ComparisonPhase::cancelled : ComparisonPhase::complete;
    (*data)->stage = cancelled ? ComparisonStage::cancelled : ComparisonStage::complete;
    (*data)->current_file.clear();
  }
  // Only after the comparison's lock is released: never both at once.
  if (auto data = scan.data.lock_unless_broken()) (*data)->busy = false;
}

}  // namespace heathmoor
