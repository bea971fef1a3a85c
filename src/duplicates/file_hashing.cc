#include "duplicates/file_hashing.h"

#include <optional>

#include "duplicates/open_unchanged.h"
#include "duplicates/sha256.h"

namespace heathmoor {
namespace {

// A file's digest, or why there is none.
struct Hashed {
  std::optional<Sha256Digest> digest;  // nothing when the file cannot be opened or read
  bool interrupted = false;            // a cancel arrived during its reads
};

Hashed hash(ComparisonRun& run, unsigned worker, const Candidate& file, char* block) {
  Result<std::unique_ptr<OpenFile>> opened = run.open(worker, file);
  if (!opened) return {};
  Sha256 digest;
  uint64_t done = 0;
  while (true) {
    if (run.cancelled()) return Hashed{std::nullopt, true};
    OsResult<size_t> got = (*opened)->read(block, kBlockBytes);
    if (!got) return {};
    if (*got == 0) break;
    digest.update(block, *got);
    done += *got;
    run.progress.publish_bytes(worker, done);
  }
  // Bytes written meanwhile, even where they were already hashed, make
  // the digest no fact about the scanned file.
  if (!unchanged_while_read(**opened)) return {};
  return Hashed{digest.finish()};
}

}  // namespace

bool hash_member(ComparisonRun& run, unsigned worker, size_t g, size_t m) {
  if (run.cancelled()) return false;
  SizeGroup& group = run.candidates.groups[g];
  const Candidate& file = group.files[m];
  run.progress.begin_file(worker, Position{g, Position::Phase::hashing, m}, file.name, file.logical);
  Hashed hashed = hash(run, worker, file, run.buffers_of(worker).first.get());
  auto data = run.state.data.lock();
  if (hashed.interrupted) {
    run.progress.interrupt(worker, *data);
    return false;
  }
  group.digests[m] = hashed.digest;
  if (!group.digests[m]) ++data->skipped;
  ++data->checked;
  run.progress.end_file(worker, *data);
  return true;
}

}  // namespace heathmoor
