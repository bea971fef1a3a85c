#include "duplicates/comparison_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "duplicates/comparison_records.h"
#include "testing/comparison_calls.h"
#include "testing/platforms.h"
#include "testing/reading_platforms.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::Backend;
using testing::FaultyReads;
using testing::ReadFault;
using testing::TempTree;
using testing::compare;
using testing::item_paths;
using testing::scan_folder;
using testing::scan_id_payload;

using Paths = std::vector<std::string>;

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(ComparisonWorker, GroupsIdenticalFilesBySizeDigestAndDisplayPath) {
  TempTree tree;
  // 10 bytes: byte order puts the upper-case B first, and a path before the
  // longer one that begins with it.
  tree.file("B.bin", "ten bytes!");
  tree.file("a.bin", "ten bytes!");
  tree.file("a.bin.copy", "ten bytes!");
  // 20 bytes: b.bin is scanned before a.bin, yet a.bin is the reference.
  tree.file("one/b.bin", "twenty bytes, twenty");
  tree.file("one/a.bin", "twenty bytes, twenty");
  tree.file("two/c.bin", "twenty bytes, twenty");
  // 30 bytes of different contents: hashed, never grouped.
  tree.file("diff1", std::string(30, 'x'));
  tree.file("diff2", std::string(29, 'x') + "y");
  // 40 bytes: a file with a second name, and one more copy.
  tree.file("links/first", std::string(40, 'h'));
  tree.hard_link("links/first", "links/second");
  tree.file("links/other", std::string(40, 'h'));
  // Never candidates: empty files and a size of its own.
  tree.file("empty1");
  tree.file("empty2");
  tree.file("alone", std::string(50, 'x'));
  testing::OrderedPlatform os({"b.bin", "a.bin", "first", "second"});
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());

  Json status = compare(backend, scan_id);
  EXPECT_EQ(keys_of(status), (Paths{"scanId", "phase", "checked", "candidates", "skipped", "groups", "stage",
                                    "currentFile", "fileBytes", "fileTotal"}));
  EXPECT_EQ(status["scanId"], scan_id);
  EXPECT_EQ(status["phase"], "complete");
  EXPECT_EQ(status["stage"], "complete");
  EXPECT_EQ(status["candidates"], 10) << "3 + 3 + 2 + 2: the second name of a file is no candidate";
  EXPECT_EQ(status["checked"], 10);
  EXPECT_EQ(status["skipped"], 0);
  EXPECT_EQ(status["currentFile"], "");
  EXPECT_EQ(status["fileBytes"], 40) << "the last file verified keeps its progress";
  EXPECT_EQ(status["fileTotal"], 40);

  const Json& groups = status["groups"];
  ASSERT_EQ(groups.size(), 3u);
  for (size_t id = 0; id < groups.size(); ++id) {
    EXPECT_EQ(keys_of(groups[id]), (Paths{"id", "bytes", "items"}));
    EXPECT_EQ(groups[id]["id"], id);
  }
  EXPECT_EQ(groups[0]["bytes"], 10);
  EXPECT_EQ(item_paths(groups[0]), (Paths{tree.path("B.bin"), tree.path("a.bin"), tree.path("a.bin.copy")}));
  EXPECT_EQ(groups[1]["bytes"], 20);
  EXPECT_EQ(item_paths(groups[1]),
            (Paths{tree.path("one/a.bin"), tree.path("one/b.bin"), tree.path("two/c.bin")}));
  EXPECT_EQ(groups[2]["bytes"], 40);
  EXPECT_EQ(item_paths(groups[2]), (Paths{tree.path("links/first"), tree.path("links/other")}));
  EXPECT_EQ(keys_of(groups[2]["items"][0]), (Paths{"id", "parent", "name", "path", "directory", "logical",
                                                   "allocated", "files", "note", "modified"}));
  EXPECT_EQ(groups[2]["items"][0]["name"], "first");
}

// Writes bytes over the start of the file, as another program would: its
// size stays.
void overwrite_start(const std::string& path, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

void append(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::app | std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

TEST(ComparisonWorker, AFileThatFailsIsLeftOutAndTheOthersStillGroup) {
  struct Row {
    const char* label;
    // Runs after the scan, before the comparison.
    std::function<void(TempTree&, FaultyReads&)> fault;
    uint64_t skipped;
    Paths group;  // of the three files, those grouped
    const char* b_contents = "0123456789";
  };
  const Row rows[] = {
      {"a member changed after the scan",
       [](TempTree& tree, FaultyReads&) { tree.file("b.bin", "0123456789 and more"); }, 1, {"a.bin", "c.bin"}},
      {"a FIFO swapped in for a member",
       [](TempTree& tree, FaultyReads&) {
         fs::remove(tree.path("b.bin"));
         testing::make_fifo(tree.path("b.bin"));
       },
       1, {"a.bin", "c.bin"}},
      {"the reference copy unreadable after its hashing",
       [](TempTree& tree, FaultyReads& os) { os.add(tree.path("a.bin"), 2, ReadFault::refuse); }, 2, {}},
      {"a member that only hashes like the others (a collision)",
       [](TempTree& tree, FaultyReads& os) {
         os.add(tree.path("b.bin"), 1, ReadFault::other_bytes, tree.path("a.bin"));
       },
       0, {"a.bin", "c.bin"}, "0123456780"},
      // Nothing keeps another program from writing a file while it is read:
      // open 1 of a file is its hashing, open 2 its comparison.
      {"a byte appended to a member while it is hashed",
       [](TempTree& tree, FaultyReads& os) {
         os.change_after_read(tree.path("b.bin"), 1, 1, [&tree] { append(tree.path("b.bin"), "!"); });
       },
       1, {"a.bin", "c.bin"}},
      {"a member written, where it was already compared, while it is compared",
       [](TempTree& tree, FaultyReads& os) {
         os.change_after_read(tree.path("b.bin"), 2, 1, [&tree] { overwrite_start(tree.path("b.bin"), "X"); });
       },
       1, {"a.bin", "c.bin"}},
      {"a byte appended to a member while it is compared",
       [](TempTree& tree, FaultyReads& os) {
         os.change_after_read(tree.path("b.bin"), 2, 1, [&tree] { append(tree.path("b.bin"), "!"); });
       },
       1, {"a.bin", "c.bin"}},
      {"the reference copy written while the members are compared with it",
       [](TempTree& tree, FaultyReads& os) {
         os.change_after_read(tree.path("a.bin"), 2, 1, [&tree] { overwrite_start(tree.path("a.bin"), "X"); });
       },
       2, {}},
  };
  for (const Row& row : rows) {
    TempTree tree;
    tree.file("a.bin", "0123456789");
    tree.file("b.bin", row.b_contents);
    tree.file("c.bin", "0123456789");
    // Written an hour ago, so that a write during the run moves the
    // last-write time however coarsely the system's clock ticks.
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      fs::last_write_time(tree.path(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    FaultyReads os;
    Backend backend(os);
    const uint64_t scan_id = scan_folder(backend, tree.root());
    row.fault(tree, os);

    Json status = compare(backend, scan_id);
    EXPECT_EQ(status["phase"], "complete") << row.label;
    EXPECT_EQ(status["candidates"], 3) << row.label;
    EXPECT_EQ(status["checked"], 3) << row.label;
    EXPECT_EQ(status["skipped"], row.skipped) << row.label;
    Paths expected;
    for (const std::string& name : row.group) expected.push_back(tree.path(name));
    ASSERT_EQ(status["groups"].size(), expected.empty() ? 0u : 1u) << row.label;
    if (!expected.empty()) {
      EXPECT_EQ(item_paths(status["groups"][0]), expected) << row.label;
    }
    EXPECT_EQ(os.open_files(), 0) << row.label;
  }
}

TEST(ComparisonWorker, ACancelEndsTheRunAndKeepsTheGroupsConfirmedBefore) {
  struct Row {
    const char* label;
    const char* paused_file;
    int paused_open;  // 1: its hashing; 2: its verification
    uint64_t checked;
    size_t groups;
  };
  // Two-block files, so the cancel is seen before the second block.
  const uint64_t kTwoBlocks = 1024 * 1024 + 1;
  // The file whose reads met the cancel was only interrupted: it is
  // neither checked nor skipped.
  for (const Row& row : {Row{"during the first hashing", "small-a", 1, 0, 0},
                         Row{"during a later verification", "large-b", 2, 4, 1}}) {
    TempTree tree;
    tree.file("small-a", "0123456789");
    tree.file("small-b", "0123456789");
    tree.file_of_size("large-a", kTwoBlocks);
    tree.file_of_size("large-b", kTwoBlocks);
    testing::OrderedPlatform ordered({"small-a", "small-b", "large-a", "large-b"});
    testing::OneProcessor one_worker(ordered);
    FaultyReads os(one_worker);
    Backend backend(os);
    const uint64_t scan_id = scan_folder(backend, tree.root());
    os.add(tree.path(row.paused_file), row.paused_open, ReadFault::pause);

    EXPECT_TRUE(backend.value("start_comparison", scan_id_payload(scan_id)).is_null());
    ASSERT_TRUE(os.wait_until_paused()) << row.label;
    EXPECT_TRUE(backend.value("cancel_comparison", scan_id_payload(scan_id)).is_null());
    EXPECT_EQ(backend.value("comparison_status", scan_id_payload(scan_id))["phase"], "comparing")
        << "the flag only asks";
    os.release();

    Json status = testing::wait_for_comparison(backend, scan_id);
    EXPECT_EQ(status["phase"], "cancelled") << row.label;
    EXPECT_EQ(status["stage"], "cancelled") << row.label;
    EXPECT_EQ(status["currentFile"], "") << row.label;
    EXPECT_EQ(status["candidates"], 4) << row.label;
    EXPECT_EQ(status["checked"], row.checked) << row.label;
    EXPECT_EQ(status["skipped"], 0) << row.label << ": no file failed";
    ASSERT_EQ(status["groups"].size(), row.groups) << row.label;
    if (row.groups == 1) {
      EXPECT_EQ(item_paths(status["groups"][0]), (Paths{tree.path("small-a"), tree.path("small-b")}));
    }
  }
}

// Bytes that differ from one size to the next and from one seed to another.
std::string contents_of(uint64_t size, char seed) {
  std::string bytes(size, '\0');
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// The status of a comparison whose worker has ended.
Json status_of(ComparisonState& comparison, ScanState& scan) {
  const ComparisonStatus status{comparison.scan_id, *comparison.data.lock()};
  return to_json(status, *scan.data.lock());
}

// Polls until done holds; false after 30 s.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Compares the scan directly on `workers` threads and answers the status.
Json compare_on(ScanState& scan, Platform& os, unsigned workers) {
  scan.data.lock()->busy = true;
  ComparisonState comparison(scan.id);
  run_comparison(scan, comparison, os, workers);
  return status_of(comparison, scan);
}

// Compares the scan on `workers` threads, cancels once `paused` reads are
// held by the pauses of os, lets them go and answers the final status.
Json cancel_when_paused(ScanState& scan, FaultyReads& os, unsigned workers, int paused) {
  scan.data.lock()->busy = true;
  ComparisonState comparison(scan.id);
  std::thread worker([&] { run_comparison(scan, comparison, os, workers); });
  EXPECT_TRUE(os.wait_until_paused(paused));
  comparison.cancel = true;
  os.release();
  worker.join();
  EXPECT_FALSE(scan.data.lock()->busy);
  return status_of(comparison, scan);
}

TEST(ComparisonWorker, ManyWorkersFindExactlyWhatOneWorkerFinds) {
  const uint64_t kBlock = 1024 * 1024;
  TempTree tree;
  // Three copies of each size; decoys of the same size differ in one byte:
  // the first, the last, or one on either side of a block boundary.
  struct Set {
    uint64_t size;
    std::vector<uint64_t> decoy_offsets;
  };
  for (const Set& set : {Set{1, {0}}, Set{kBlock - 1, {0, kBlock - 2}}, Set{kBlock, {kBlock - 1}},
                         Set{kBlock + 1, {kBlock - 1, kBlock}}}) {
    const std::string name = "s" + std::to_string(set.size);
    const std::string copy = contents_of(set.size, 'a');
    tree.file(name + "/a", copy);
    tree.file(name + "/b", copy);
    tree.file("t/" + name + "-c", copy);
    for (uint64_t offset : set.decoy_offsets) {
      std::string decoy = copy;
      decoy[offset] ^= 1;
      tree.file(name + "/decoy-" + std::to_string(offset), decoy);
    }
  }
  // Two digest groups of one size, and a group larger than one batch of
  // members compared with one reading of the reference copy.
  tree.file("mix/x1", contents_of(4096, 'x'));
  tree.file("mix/x2", contents_of(4096, 'x'));
  for (const char* name : {"mix/y1", "mix/y2", "mix/y3"}) tree.file(name, contents_of(4096, 'y'));
  for (int i = 0; i < 20; ++i) tree.file("many/" + std::to_string(10 + i), contents_of(100, 'm'));
  tree.file("many/decoy", contents_of(99, 'm') + "!");
  tree.hard_link("s1/a", "links/s1-a");
  Backend backend;
  const uint64_t scan_id = scan_folder(backend, tree.root());
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();
  ASSERT_EQ(scan->id, scan_id);
  // Changed after the scan: refused when it is hashed.
  const std::string changed = tree.path("t/s" + std::to_string(kBlock - 1) + "-c");
  fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(1));

  // The same faults for every run: a file that cannot be opened at all, and
  // a reference copy that cannot be opened again to verify its group.
  auto add_faults = [&](FaultyReads& os) {
    os.add(tree.path("s" + std::to_string(kBlock) + "/b"), 1, ReadFault::refuse);
    os.add(tree.path("mix/y1"), 2, ReadFault::refuse);
  };
  auto run = [&](unsigned workers) {
    FaultyReads os;
    add_faults(os);
    Json status = compare_on(*scan, os, workers);
    EXPECT_EQ(os.open_files(), 0) << workers << " workers";
    return status;
  };
  const Json alone = run(1);
  EXPECT_EQ(alone["phase"], "complete");
  EXPECT_EQ(alone["checked"], alone["candidates"]);
  EXPECT_EQ(alone["skipped"], 4) << "the refused file, y2 and y3 behind their reference, the changed file";
  ASSERT_EQ(alone["groups"].size(), 6u) << "four sets of three, x, many; never y";
  EXPECT_EQ(alone["groups"][1]["bytes"], 100);
  EXPECT_EQ(alone["groups"][1]["items"].size(), 20u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run(8).dump(), alone.dump()) << "round " << round;
  }

  // A cancel while many files are in work: what was recorded is what one
  // worker records first, and nothing of the group under work or after it.
  FaultyReads os;
  add_faults(os);
  os.add(tree.path("s" + std::to_string(kBlock) + "/a"), 1, ReadFault::pause);
  const Json cancelled = cancel_when_paused(*scan, os, 8, 1);
  EXPECT_EQ(cancelled["phase"], "cancelled");
  EXPECT_EQ(cancelled["currentFile"], "");
  EXPECT_LE(cancelled["checked"], cancelled["candidates"]);
  const size_t smaller_groups = 4;  // of sizes 1, 100, 4096 and 1 MiB - 1
  ASSERT_LE(cancelled["groups"].size(), smaller_groups);
  for (size_t i = 0; i < cancelled["groups"].size(); ++i) {
    EXPECT_EQ(cancelled["groups"][i].dump(), alone["groups"][i].dump()) << "group " << i;
  }
}

// Notes each file opened on a thread that was not put in the background.
class ForegroundOpens : public PlatformWrapper {
 public:
  ForegroundOpens() : PlatformWrapper(default_platform()) {}
  void run_this_thread_in_background() override {
    PlatformWrapper::run_this_thread_in_background();
    std::lock_guard lock(mutex_);
    background_.insert(std::this_thread::get_id());
  }
  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    {
      std::lock_guard lock(mutex_);
      ++opened_;
      if (!background_.contains(std::this_thread::get_id())) foreground_.push_back(path);
    }
    return PlatformWrapper::open_file(path);
  }
  int opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  Paths foreground() {
    std::lock_guard lock(mutex_);
    return foreground_;
  }

 private:
  std::mutex mutex_;
  std::set<std::thread::id> background_;
  int opened_ = 0;
  Paths foreground_;
};

TEST(ComparisonWorker, EveryThreadThatReadsAFileRunsInTheBackground) {
  TempTree tree;
  for (int i = 0; i < 16; ++i) tree.file("copies/" + std::to_string(i), contents_of(4096 + i % 4, 'c'));
  Backend backend;
  scan_folder(backend, tree.root());
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();
  ForegroundOpens os;
  std::thread caller([&] { EXPECT_EQ(compare_on(*scan, os, 4)["groups"].size(), 4u); });
  caller.join();
  EXPECT_GE(os.opened(), 16) << "every copy is hashed";
  EXPECT_EQ(os.foreground(), Paths{});
}

TEST(ComparisonWorker, ACancelMeetingManyReadsCountsOnlyTheFileOneWorkerWouldHaveBeenReading) {
  // Two-block files, so that a cancel is seen during their reads.
  const uint64_t kTwoBlocks = 1024 * 1024 + 1;
  TempTree tree;
  // Hashed and verified first: x3 cannot be opened at all.
  for (const char* name : {"x1", "x2", "x3"}) tree.file_of_size(name, kTwoBlocks);
  for (const char* name : {"a", "b", "c", "d"}) tree.file_of_size(name, kTwoBlocks + 1);
  Backend backend;
  scan_folder(backend, tree.root());
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();

  struct Row {
    const char* label;
    unsigned workers;
    const char* paused_verification;  // a member held while it is compared; none when empty
    uint64_t checked;
    uint64_t skipped;
    size_t groups;
  };
  // Every worker ends up held, each in its own file: the cancel meets all
  // of their reads, and none of those files counts, as checked or as
  // skipped; the unreadable x3 counts as always.
  for (const Row& row : {Row{"three files hashed at once", 3, "", 3, 1, 1},
                         Row{"a verification and a hashing at once", 2, "x2", 3, 1, 0}}) {
    FaultyReads os;
    os.add(tree.path("x3"), 1, ReadFault::refuse);
    for (const char* name : {"a", "b", "c", "d"}) os.add(tree.path(name), 1, ReadFault::pause);
    if (*row.paused_verification != '\0') os.add(tree.path(row.paused_verification), 2, ReadFault::pause);

    const Json status = cancel_when_paused(*scan, os, row.workers, static_cast<int>(row.workers));
    EXPECT_EQ(status["phase"], "cancelled") << row.label;
    EXPECT_EQ(status["candidates"], 7) << row.label;
    EXPECT_EQ(status["checked"], row.checked) << row.label;
    EXPECT_EQ(status["skipped"], row.skipped) << row.label;
    EXPECT_EQ(status["groups"].size(), row.groups) << row.label;
    EXPECT_EQ(os.open_files(), 0) << row.label;
  }
}

TEST(ComparisonWorker, TheStatusNamesAFileBeingReadWithItsOwnBytes) {
  const uint64_t kBlock = 1024 * 1024;
  const uint64_t kSize = 2 * kBlock + 1;  // read as 1 MiB, 1 MiB, 1 byte, then the end
  TempTree tree;
  const std::string contents = contents_of(kSize, 'a');
  tree.file("a", contents);
  tree.file("c", contents);
  std::string differs = contents;
  differs[kBlock + 10] ^= 1;
  tree.file("b", differs);
  // Hashed in the order a, b, c; c is finished first, b last.
  testing::OrderedPlatform ordered({"a", "b", "c"});
  Backend backend(ordered);
  scan_folder(backend, tree.root());
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();

  // Every read waits for the test, so that each status below is read while
  // every worker is held; b is hashed with a's bytes, so that it is only
  // its comparison with a that finds the difference.
  FaultyReads os;
  for (const char* name : {"a", "b", "c"}) os.add(tree.path(name), 1, ReadFault::hold);
  os.add(tree.path("b"), 1, ReadFault::other_bytes, tree.path("a"));
  scan->data.lock()->busy = true;
  ComparisonState comparison(scan->id);
  std::thread worker([&] { run_comparison(*scan, comparison, os, 3); });

  // The status names one file that is being read, with that file's own
  // bytes and size, and counts the files hashed so far.
  auto expect_status = [&](const std::string& when, const char* stage, uint64_t checked) {
    const ComparisonData data = *comparison.data.lock();
    EXPECT_EQ(stage_text(data.stage), stage) << when;
    EXPECT_EQ(data.checked, checked) << when;
    const std::string path = tree.path(data.current_file);
    EXPECT_TRUE(os.is_open(path)) << when << ": \"" << data.current_file << "\" is not being read";
    EXPECT_EQ(data.file_bytes, os.bytes_read(path)) << when << ": " << data.current_file;
    EXPECT_EQ(data.file_total, kSize) << when;
  };
  auto step = [&](const char* name, int reads) {
    for (int read = 0; read < reads; ++read) ASSERT_TRUE(os.step(tree.path(name))) << name;
  };
  auto checked_reaches = [&](uint64_t checked) {
    EXPECT_TRUE(eventually([&] { return comparison.data.lock()->checked == checked; }));
  };

  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(os.wait_until_held(tree.path(name)));
  expect_status("all three hashed at once", "hashing", 0);
  for (int block = 1; block <= 3; ++block) {
    step("c", 1);
    expect_status("c read to block " + std::to_string(block), "hashing", 0);
  }
  step("b", 1);
  expect_status("b read a block", "hashing", 0);
  step("c", 1);
  checked_reaches(1);
  expect_status("c hashed", "hashing", 1);
  step("a", 4);
  checked_reaches(2);
  expect_status("a hashed, b read a block", "hashing", 2);
  step("b", 3);
  // The last file hashed: its worker compares b and c with a, block by block.
  ASSERT_TRUE(os.wait_until_held(tree.path("a")));
  expect_status("the comparison begins", "verifying", 3);
  for (const std::string when : {"the first blocks are equal", "b differs in its second block"}) {
    step("a", 1);
    step("b", 1);
    step("c", 1);
    expect_status(when, "verifying", 3);
  }
  EXPECT_FALSE(os.is_open(tree.path("b")));
  os.release();
  worker.join();

  const Json status = status_of(comparison, *scan);
  EXPECT_EQ(status["phase"], "complete");
  EXPECT_EQ(status["checked"], 3);
  EXPECT_EQ(status["skipped"], 0);
  ASSERT_EQ(status["groups"].size(), 1u);
  EXPECT_EQ(item_paths(status["groups"][0]), (Paths{tree.path("a"), tree.path("c")}));
  EXPECT_EQ(status["currentFile"], "");
  EXPECT_EQ(status["fileBytes"], kSize) << "c, the last file compared";
  EXPECT_EQ(status["fileTotal"], kSize);
  EXPECT_EQ(os.open_files(), 0);
}

// Asks to cancel at the first trash check, as a Stop pressed while the
// candidates are being prepared would.
class CancelAtFirstTrashCheck : public PlatformWrapper {
 public:
  CancelAtFirstTrashCheck(Platform& inner, ComparisonState& comparison)
      : PlatformWrapper(inner), comparison_(comparison) {}
  bool is_in_trash(const std::string& path) override {
    ++checks;
    comparison_.cancel = true;
    return PlatformWrapper::is_in_trash(path);
  }
  int checks = 0;

 private:
  ComparisonState& comparison_;
};

TEST(ComparisonWorker, ACancelWhilePreparingIsSeenBeforeTheNextFile) {
  TempTree tree;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) tree.file(name, "same contents");
  Backend backend;
  scan_folder(backend, tree.root());
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();
  scan->data.lock()->busy = true;
  ComparisonState comparison(scan->id);
  CancelAtFirstTrashCheck os(default_platform(), comparison);

  run_comparison(*scan, comparison, os, 1);
  EXPECT_EQ(os.checks, 1) << "no file after the cancel is looked up";
  const Json status = status_of(comparison, *scan);
  EXPECT_EQ(status["phase"], "cancelled");
  EXPECT_EQ(status["stage"], "cancelled");
  EXPECT_FALSE(status.contains("error")) << "a stop is no failure";
  EXPECT_EQ(status["candidates"], 0) << "the size groups were never formed in full";
  EXPECT_EQ(status["checked"], 0);
  EXPECT_EQ(status["skipped"], 0);
  EXPECT_EQ(status["groups"].size(), 0u);
  EXPECT_FALSE(scan->data.lock()->busy);
}

// Short of threads, or of descriptors for a while, a run works with the
// threads it got (the calling one alone, when it gets none) and opens a
// file refused for want of descriptors again once other files are closed:
// the groups and counters are those of a run with nothing short. Where it
// still cannot go on (every open refused from some point on, or memory
// gone), it ends cancelled, never complete, says why and releases the scan.
TEST(ComparisonWorker, ShortOfThreadsOrDescriptorsARunFindsWhatItFindsWithNothingShort) {
  using testing::ShortOfResources;
  using Resource = ShortOfResources::Resource;
  struct Case {
    const char* name;
    std::vector<ShortOfResources::Shortage> shortages;
    const char* phase;
    const char* error;  // nullptr: none
  };
  const Case cases[] = {
      {"no thread at all", {{Resource::threads, 1, ShortOfResources::kEvery}}, "complete", nullptr},
      {"one thread of seven", {{Resource::threads, 2, ShortOfResources::kEvery}}, "complete", nullptr},
      {"a file refused once", {{Resource::descriptors, 3, 1}}, "complete", nullptr},
      {"files refused while others are open", {{Resource::descriptors, 2, 12}}, "complete", nullptr},
      {"every open refused from the fifth",
       {{Resource::descriptors, 5, ShortOfResources::kEvery}},
       "cancelled",
       "Comparison stopped: too many open files"},
      {"memory gone at an open", {{Resource::memory, 5, 1}}, "cancelled", "Comparison stopped: out of memory"},
  };
  TempTree tree;
  for (int size = 1; size <= 6; ++size) {
    for (const char* copy : {"a", "b", "c"}) tree.file("s" + std::to_string(size) + "/" + copy, contents_of(size, 'q'));
    tree.file("s" + std::to_string(size) + "/other", contents_of(size, 'r'));
  }
  for (int i = 0; i < 20; ++i) tree.file("many/" + std::to_string(10 + i), contents_of(100, 'm'));
  Backend backend;
  scan_folder(backend, tree.root());
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();
  const Json unhindered = compare_on(*scan, default_platform(), 8);
  ASSERT_EQ(unhindered["phase"], "complete");
  ASSERT_EQ(unhindered["groups"].size(), 7u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShortOfResources os(c.shortages);
    const Json status = compare_on(*scan, os, 8);
    EXPECT_EQ(status["phase"], c.phase);
    EXPECT_FALSE(scan->data.lock()->busy);
    if (c.error == nullptr) {
      EXPECT_EQ(status.dump(), unhindered.dump());
    } else {
      EXPECT_EQ(status.value("error", ""), c.error);
    }
  }
}

TEST(ComparisonWorker, AFailedRunStillReleasesTheScan) {
  TempTree tree;
  tree.file("a", "0123456789");
  tree.file("b", "0123456789");

  {
    FaultyReads os;
    Backend backend(os);
    const uint64_t scan_id = scan_folder(backend, tree.root());
    os.add(tree.path("a"), 1, ReadFault::exception);
    Json status = compare(backend, scan_id);
    EXPECT_EQ(status["phase"], "cancelled") << "a run that failed is not complete";
    EXPECT_EQ(status["stage"], "cancelled");
    EXPECT_EQ(status["error"], "Comparison stopped: an unexpected failure");
    EXPECT_TRUE(backend.value("start_comparison", scan_id_payload(scan_id)).is_null()) << "the scan is free";
    EXPECT_EQ(testing::wait_for_comparison(backend, scan_id)["phase"], "complete");
  }

  FaultyReads os;
  Backend backend(os);
  const uint64_t scan_id = scan_folder(backend, tree.root());
  os.add(tree.path("a"), 1, ReadFault::pause);
  EXPECT_TRUE(backend.value("start_comparison", scan_id_payload(scan_id)).is_null());
  ASSERT_TRUE(os.wait_until_paused());
  // A holder that fails leaves the comparison's lock broken for good.
  std::shared_ptr<ComparisonState> comparison = *backend.app().comparison.lock();
  try {
    auto held = comparison->data.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  os.release();
  std::shared_ptr<ScanState> scan = *backend.app().scan.lock();
  ASSERT_TRUE(eventually([&] { return !scan->data.lock()->busy; }));
  Result<std::string> answer = backend.call("comparison_status", scan_id_payload(scan_id));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text,
            "Command comparison_status failed: a shared state lock was left broken by an earlier failure");
  EXPECT_TRUE(backend.value("start_scan", Json{{"path", tree.root()}}.dump()).is_number());
}

}  // namespace
}  // namespace heathmoor
