#include "duplicates/group_verification.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "duplicates/open_unchanged.h"
#include "platform/paths.h"

namespace heathmoor {
namespace {

// A copy of a digest group's member while it is compared with the
// reference copy.
struct Copy {
  size_t member = 0;      // in its size group
  Position at;            // of its verification
  uint64_t equal = 0;     // bytes found equal so far
  std::unique_ptr<OpenFile> file;  // while it is still being compared
  bool failed = false;    // opening or reading failed
};

// Compares members with the reference copy, reading the reference once
// for all of them, chunk by chunk, and appends those equal to matched.
// The counters come out as if each member had been compared on its own,
// one after the other, and so does the status a run ends with; meanwhile
// the status names the first member still being compared. False when a
// cancel was seen.
bool verify_batch(ComparisonRun& run, unsigned worker, size_t g, size_t reference_member,
                  const std::vector<size_t>& members, size_t first_verified, std::vector<size_t>& matched) {
  if (run.cancelled()) return false;
  const SizeGroup& group = run.candidates.groups[g];
  const Candidate& reference = group.files[reference_member];
  std::vector<Copy> copies;
  copies.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    Copy& copy = copies.emplace_back();
    copy.member = members[i];
    copy.at = Position{g, Position::Phase::verifying, first_verified + i};
  }
  auto begin_copy = [&](size_t i) {
    const Candidate& file = group.files[copies[i].member];
    run.progress.begin_file(worker, copies[i].at, file.name, file.logical, copies[i].equal);
  };
  begin_copy(0);

  Result<std::unique_ptr<OpenFile>> source = run.open(worker, reference);
  if (!source) {
    // Every member fails, one after the other, the first already begun.
    for (size_t i = 0; i < copies.size(); ++i) {
      if (i > 0 && run.cancelled()) return false;
      if (i > 0) begin_copy(i);
      auto data = run.state.data.lock();
      ++data->skipped;
      run.progress.end_file(worker, *data);
    }
    return true;
  }
  for (Copy& copy : copies) {
    Result<std::unique_ptr<OpenFile>> opened = run.open(worker, group.files[copy.member]);
    if (opened) {
      copy.file = std::move(*opened);
    } else {
      copy.failed = true;
    }
  }
  ReadBuffers& own = run.buffers_of(worker);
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
    if (run.cancelled()) {
      auto data = run.state.data.lock();
      data->skipped += failures;
      run.progress.interrupt(worker, *data);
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
        // A copy that differs because it was written meanwhile could not
        // be compared; one that differs as it was opened is only left out.
        if (!unchanged_while_read(*copy.file)) {
          copy.failed = true;
          ++failures;
        }
        copy.file.reset();
      } else {
        copy.equal = done + chunk;
      }
    }
    done += chunk;
    const size_t was = working;
    working = in_work(working);
    if (working == was) {
      run.progress.publish_bytes(worker, copies[working].equal);
    } else if (working < copies.size()) {
      begin_copy(working);
    }
  }
  // What was read is what the scan saw only where neither file changed
  // since its open: a reference copy written meanwhile leaves every member
  // of the batch uncompared, a differing one included, as does one that
  // cannot be read.
  const bool reference_unchanged = unchanged_while_read(**source);
  for (Copy& copy : copies) {
    if (copy.failed) continue;
    const bool differs = !copy.file;
    if (!reference_unchanged || (!differs && !unchanged_while_read(*copy.file))) {
      copy.failed = true;
      ++failures;
      copy.file.reset();
    }
  }
  {
    auto data = run.state.data.lock();
    data->skipped += failures;
    // Compared one after the other, the last member would have been the
    // last file shown.
    run.progress.note_furthest(Progress{copies.back().at, copies.back().equal, reference.logical});
    run.progress.end_file(worker, *data);
  }
  for (const Copy& copy : copies) {
    if (copy.file) matched.push_back(copy.member);
  }
  return true;
}

}  // namespace

bool verify_group(ComparisonRun& run, unsigned worker, size_t g) {
  if (run.cancelled()) return false;
  SizeGroup& group = run.candidates.groups[g];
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
    for (size_t m : members) by_path.emplace_back(display_form(run.candidates.native_path(group.files[m])), m);
    std::stable_sort(by_path.begin(), by_path.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < members.size(); ++i) members[i] = by_path[i].second;
    std::vector<size_t> matched{members.front()};
    for (size_t first = 1; go_on && first < members.size(); first += run.verify_batch) {
      const size_t end = std::min(first + run.verify_batch, members.size());
      go_on = verify_batch(run, worker, g, members.front(), {members.begin() + first, members.begin() + end},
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

}  // namespace heathmoor
