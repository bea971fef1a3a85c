/*
 * Tests the POSIX platform layer against the Windows-style file model it reports: attributes,
 * reparse tags and error texts for entries, identities shared by hard links, split listings, a
 * fast listing and open that refuse any link on a path, mount points, paths beyond the system
 * length limit or holding a NUL, canonical paths, thread start and priority, and the detection of
 * writes to an open file. Each test builds its own files in a TempTree and calls
 * default_platform() directly. The two mount tests skip when the system refuses the mount.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::TempTree;

// Drains a listing into a vector. A failed open or a failed entry counts as a test failure but
// does not stop the test. A failed entry is left out of the vector, and a failed open gives an
// empty vector, so callers that count entries see only the good ones.
std::vector<DirectoryEntry> list_all(const std::string& path) {
  auto listing = default_platform().list_directory(path);
  EXPECT_TRUE(listing) << (listing ? "" : listing.error().message);
  std::vector<DirectoryEntry> entries;
  if (!listing) return entries;
  // next() answers an empty optional at the end, and otherwise either an entry or an error.
  while (auto next = (*listing)->next()) {
    EXPECT_TRUE(*next);
    if (*next) entries.push_back(std::move(**next));
  }
  return entries;
}

TEST(PosixPlatform, DescribesEntriesInTheWindowsFileModel) {
  TempTree tree;
  tree.file("file.txt", "12345");
  tree.folder("folder");
  tree.symlink("file.txt", "link");
  Platform& os = default_platform();

  auto file = os.link_metadata(tree.path("file.txt"));
  ASSERT_TRUE(file);
  // A plain file carries no attribute bits at all; only a folder or a link sets any.
  EXPECT_EQ(file->attributes, 0u);
  EXPECT_EQ(file->length, 5u);
  // Only checks that some write time was filled in, not its value.
  EXPECT_GT(file->last_write.high, 0u);

  auto folder = os.link_metadata(tree.path("folder"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->attributes, kAttributeDirectory);

  // link_metadata does not follow the symlink: the link itself is a reparse point with the symlink
  // tag, and it has no directory bit.
  auto link = os.link_metadata(tree.path("link"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->attributes, kAttributeReparsePoint);
  EXPECT_EQ(link->reparse_tag, kReparseTagSymlink);

  auto missing = os.link_metadata(tree.path("missing"));
  ASSERT_FALSE(missing);
  // Errors read as the system's text followed by "(os error N)", with a kind beside it; the
  // Windows file builds the same form in io_error_text.
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().kind, "entity not found");
}

TEST(PosixPlatform, HardLinksShareAnIdentityAndALinkHasItsOwn) {
  TempTree tree;
  tree.file_of_size("a", 10000);
  tree.hard_link("a", "b");
  tree.symlink("a", "link");
  Platform& os = default_platform();
  auto a = os.file_identity(tree.path("a"));
  auto b = os.file_identity(tree.path("b"));
  auto link = os.file_identity(tree.path("link"));
  ASSERT_TRUE(a && b && link);
  EXPECT_EQ(a->identity, b->identity);
  EXPECT_EQ(a->link_count, 2u);
  // Allocation is counted in whole blocks, so it is at least the 10000 bytes written.
  EXPECT_GE(a->allocated, 10000u);
  // file_identity describes the link itself rather than its target, so the link's identity differs
  // from the file's.
  EXPECT_FALSE(link->identity == a->identity);
}

TEST(PosixPlatform, ListingMeasuresEachEntryAndLeavesOutDotEntries) {
  TempTree tree;
  tree.file("dir/x", "abc");
  tree.folder("dir/sub");
  std::vector<DirectoryEntry> entries = list_all(tree.path("dir"));
  // Two entries and not four: "." and ".." are never answered.
  ASSERT_EQ(entries.size(), 2u);
  for (const DirectoryEntry& entry : entries) {
    ASSERT_TRUE(entry.metadata && entry.identity) << entry.name;
    if (entry.name == "x") {
      EXPECT_EQ(entry.metadata->length, 3u);
    } else {
      EXPECT_EQ(entry.name, "sub");
      EXPECT_EQ(entry.metadata->attributes, kAttributeDirectory);
    }
  }
  auto missing = default_platform().list_directory(tree.path("nothing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, "entity not found");
  // A file given as a folder fails with "not a directory" rather than answering an empty listing.
  auto file = default_platform().list_directory(tree.path("dir/x"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, "not a directory");
}

// A split listing and its rest answer every entry once between them, the
// listing exactly as many as it was split after; a folder that ends within
// them is not split. Long names make the names read ahead fill several reads.
TEST(PosixPlatform, ASplitListingAndItsRestAnswerEveryEntryOnce) {
  TempTree tree;
  constexpr size_t kFiles = 2000;
  // Each name is 60 'n' characters plus at least one digit, which is why every answered entry is
  // expected to carry at least 61 name bytes.
  for (size_t f = 0; f < kFiles; ++f) tree.file("dir/" + std::string(60, 'n') + std::to_string(f));
  struct Case {
    size_t read_first, split_after;
    bool splits;
  } cases[] = {{0, 1500, true}, {7, 10, true}, {0, kFiles - 1, true}, {3, kFiles, false}, {0, kFiles + 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read_first) + " then " + std::to_string(c.split_after));
    auto listing = default_platform().list_directory(tree.path("dir"));
    ASSERT_TRUE(listing);
    std::set<std::string> names;
    // Reads at most `most` entries and stops early at the end. The shared set makes an entry that
    // both the listing and its rest answer fail the insert.
    auto read = [&names](DirectoryListing& from, size_t most) {
      size_t count = 0;
      for (; count < most; ++count) {
        auto next = from.next();
        if (!next) break;
        EXPECT_TRUE(*next && (*next)->metadata);
        EXPECT_TRUE(names.insert((*next)->name).second) << (*next)->name;
      }
      return count;
    };
    ASSERT_EQ(read(**listing, c.read_first), c.read_first);
    ListingSplit split = (*listing)->split_after(c.split_after);
    ASSERT_EQ(split.rest != nullptr, c.splits);
    // After the split, the listing answers only its own part; SIZE_MAX reads it to its end.
    const size_t split_part = read(**listing, SIZE_MAX);
    EXPECT_EQ(split.entries, split_part);
    EXPECT_GE(split.name_bytes, split_part * 61);
    if (c.splits) {
      EXPECT_EQ(split_part, c.split_after);
      EXPECT_EQ(read(*split.rest, SIZE_MAX), kFiles - c.read_first - c.split_after);
    }
    // Holds only when no entry went missing, including in the cases that did not split.
    EXPECT_EQ(names.size(), kFiles);
  }
}

TEST(PosixPlatform, TheFastListingRefusesALinkAtAnyLevel) {
  TempTree tree;
  tree.file("real/inner/file");
  tree.symlink(tree.path("real"), "link");
  // Twenty-five levels of 200-character names make a path longer than one system call takes.
  const std::string deep = testing::make_deep_folders(tree.path("real"), std::string(200, 'd'), 25, "");
  Platform& os = default_platform();
  EXPECT_NE(os.list_directory_without_links(tree.path("real/inner")), nullptr);
  EXPECT_NE(os.list_directory_without_links(deep), nullptr) << "however long the path";
  EXPECT_EQ(os.list_directory_without_links(tree.path("link")), nullptr);
  EXPECT_EQ(os.list_directory_without_links(tree.path("link/inner")), nullptr);
  // Puts "link" in place of "real" at the top of the deep path, so the only link sits in the first
  // part of a path too long to pass whole.
  EXPECT_EQ(os.list_directory_without_links(tree.path("link") + deep.substr(tree.path("real").size())),
            nullptr)
      << "a link in the first part of a long path";
  EXPECT_EQ(os.list_directory_without_links(tree.path("missing")), nullptr);
  // The exact listing resolves the link above the folder and succeeds where the fast one refused.
  EXPECT_TRUE(os.list_directory(tree.path("link/inner"))) << "the exact way follows links above";
}

TEST(PosixPlatform, TheFastOpenTakesOnlyAFileWithNoLinkOnItsPath) {
  TempTree tree;
  tree.file("real/inner/file", "abc");
  tree.symlink(tree.path("real"), "link");
  tree.symlink("inner/file", "real/file-link");
  testing::make_fifo(tree.path("real/fifo"));
  const std::string deep = testing::make_deep_folders(tree.path("real"), std::string(200, 'd'), 25, "leaf!");
  Platform& os = default_platform();

  std::unique_ptr<OpenFile> file = os.open_file_without_links(tree.path("real/inner/file"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->metadata()->length, 3u);
  // The open file's own identity must match what file_identity reads by path.
  EXPECT_EQ(*file->identity(), os.file_identity(tree.path("real/inner/file"))->identity);
  EXPECT_NE(os.open_file_without_links(deep + "/leaf.txt"), nullptr) << "however long the path";
  // Refused in turn: a link on an upper level, a link as the last name, a link at the top of an
  // over-long path, a folder, a FIFO, and a missing name.
  for (const std::string& refused :
       {tree.path("link/inner/file"), tree.path("real/file-link"),
        tree.path("link") + deep.substr(tree.path("real").size()) + "/leaf.txt", tree.path("real/inner"),
        tree.path("real/fifo"), tree.path("missing")}) {
    EXPECT_EQ(os.open_file_without_links(refused), nullptr) << refused;
  }
  EXPECT_TRUE(os.open_file(tree.path("link/inner/file"))) << "the exact way follows links above";
}

TEST(PosixPlatform, AnotherMountInsideAListedFolderIsAMountPoint) {
  TempTree tree;
  const std::string mount = tree.folder("other-fs");
  if (!testing::mount_tmpfs(mount)) GTEST_SKIP() << "mounting a tmpfs is refused here";
  std::vector<DirectoryEntry> entries = list_all(tree.root());
  // Unmounted before any assertion, so a failing assertion cannot return early and leave the tmpfs
  // mounted.
  testing::unmount(mount);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].metadata);
  EXPECT_EQ(entries[0].metadata->attributes, kAttributeDirectory | kAttributeReparsePoint);
  EXPECT_EQ(entries[0].metadata->reparse_tag, kReparseTagMountPoint);
}

// A btrfs subvolume or snapshot keeps its parent's mount but has a device
// of its own; entered, a snapshot would count its shared data again.
TEST(PosixPlatform, ABtrfsSubvolumeOrSnapshotInsideAListedFolderIsAMountPoint) {
  TempTree tree;
  const std::string volume = tree.folder("volume");
  ASSERT_TRUE(testing::make_btrfs_image(tree.path("volume.img")));
  if (!testing::mount_image(tree.path("volume.img"), volume)) {
    // As root on a kernel that knows btrfs, a mount that fails is a real failure and not a reason
    // to skip.
    if (::geteuid() == 0 && testing::kernel_has_btrfs()) FAIL() << "the btrfs image does not mount";
    GTEST_SKIP() << "mounting btrfs needs root and a kernel that knows it";
  }
  testing::Mounted unmount{volume};
  tree.folder("volume/plain");
  ASSERT_TRUE(testing::make_btrfs_subvolume(tree.path("volume/subvolume")));
  tree.folder("volume/subvolume/inner");
  ASSERT_TRUE(testing::make_btrfs_snapshot(tree.path("volume/subvolume"), tree.path("volume/snapshot")));

  std::map<std::string, uint32_t> attributes;
  // The volume root is listed for "plain", "subvolume" and "snapshot"; the subvolume is listed for
  // "inner".
  for (const std::string& folder : {volume, tree.path("volume/subvolume")}) {
    for (const DirectoryEntry& entry : list_all(folder)) {
      ASSERT_TRUE(entry.metadata) << entry.name;
      attributes[entry.name] = entry.metadata->attributes;
      // Any entry marked as a reparse point must carry the mount-point tag and no other.
      if (entry.metadata->attributes & kAttributeReparsePoint) {
        EXPECT_EQ(entry.metadata->reparse_tag, kReparseTagMountPoint) << entry.name;
      }
    }
  }
  const std::map<std::string, uint32_t> expected = {
      {"plain", kAttributeDirectory},
      {"subvolume", kAttributeDirectory | kAttributeReparsePoint},
      {"snapshot", kAttributeDirectory | kAttributeReparsePoint},
      {"inner", kAttributeDirectory},  // inside the subvolume, on its device
  };
  // Only entries whose device differs from their folder's are mount points: "inner" lies on the
  // subvolume's own device, so it stays a plain folder.
  EXPECT_EQ(attributes, expected);
}

TEST(PosixPlatform, PathsLongerThanTheSystemLimitStillWork) {
  TempTree tree;
  const std::string deep = testing::make_deep_folders(tree.root(), std::string(200, 'd'), 30, "leaf!");
  // Thirty levels of 201 bytes each exceed 4096, a common PATH_MAX.
  ASSERT_GT(deep.size(), 4096u);
  Platform& os = default_platform();
  auto metadata = os.link_metadata(deep + "/leaf.txt");
  ASSERT_TRUE(metadata) << metadata.error().message;
  EXPECT_EQ(metadata->length, 5u);
  EXPECT_TRUE(os.file_identity(deep + "/leaf.txt"));
  EXPECT_TRUE(os.open_file(deep + "/leaf.txt"));
  EXPECT_TRUE(os.volume_space(deep).has_value());
  std::vector<DirectoryEntry> entries = list_all(deep);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "leaf.txt");

  // The path holds "/./", a "/../" that climbs one level and re-enters a folder of the same name,
  // and a trailing slash; all of these must resolve back to the deep folder itself.
  auto canonical = os.canonical_path(tree.root() + "/./" + deep.substr(tree.root().size() + 1) + "/../" +
                                     std::string(200, 'd') + "/");
  ASSERT_TRUE(canonical) << canonical.error().message;
  // Compared against the canonical root, since the temporary root may itself lie under a link.
  EXPECT_EQ(*canonical, *os.canonical_path(tree.root()) + deep.substr(tree.root().size()));
}

// The system reads a path only up to a NUL byte; such a path names nothing
// and is never taken for the shorter one.
TEST(PosixPlatform, APathHoldingANulNamesNothing) {
  TempTree tree;
  tree.file("a/zzz", "x");
  // Cut at its NUL, this path would name the existing folder "a"; it must name nothing instead.
  const std::string cut = tree.path("a") + std::string(1, '\0') + "/zzz";
  Platform& os = default_platform();
  const std::string missing = "No such file or directory (os error 2)";
  EXPECT_EQ(os.link_metadata(cut).error().message, missing);
  EXPECT_EQ(os.metadata(cut).error().message, missing);
  EXPECT_EQ(os.file_identity(cut).error().message, missing);
  // Here the cut path would be the real file, so the trailing NUL alone must make the open fail.
  EXPECT_EQ(os.open_file(tree.path("a/zzz") + std::string(1, '\0')).error().message, missing);
  EXPECT_EQ(os.list_directory(cut).error().message, missing);
  EXPECT_EQ(os.list_directory_without_links(cut), nullptr);
  EXPECT_EQ(os.canonical_path(cut).error().message, missing);
  EXPECT_EQ(os.read_small_file(tree.path("a/zzz") + std::string(1, '\0'), 10).error().message, missing);
  EXPECT_FALSE(os.volume_space(cut));
}

TEST(PosixPlatform, VolumeSpaceAndCanonicalPaths) {
  TempTree tree;
  tree.folder("a/b");
  Platform& os = default_platform();
  auto space = os.volume_space(tree.root());
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 0u);
  // Free space can never exceed the volume's total.
  EXPECT_LE(space->free, space->total);
  EXPECT_FALSE(os.volume_space(tree.path("missing")));

  tree.file("a/file.txt");
  tree.symlink("b", "a/to-b");
  // "up" resolves through to-b into a/b and then climbs to a, so "up/b" is a/b again.
  tree.symlink(tree.path("a/to-b") + "/..", "up");
  // A link that names itself fails with the loop kind instead of resolving forever.
  tree.symlink("loop", "loop");
  const std::string b = *os.canonical_path(tree.path("a/b"));
  EXPECT_EQ(b.find("/./"), std::string::npos);
  struct Row {
    const char* relative;
    std::string canonical;  // empty: the error kind below
    std::string_view kind = {};
  };
  const Row rows[] = {
      {"a/./b/../b/", b},
      {"a//to-b/.", b},
      {"up/b", b},
      {"a/file.txt/", b.substr(0, b.size() - 1) + "file.txt"},
      {"a/file.txt/..", "", "not a directory"},
      {"missing", "", "entity not found"},
      {"loop/x", "", "filesystem loop or indirection limit (e.g. symlink loop)"},
  };
  for (const Row& row : rows) {
    auto canonical = os.canonical_path(tree.path(row.relative));
    if (row.canonical.empty()) {
      ASSERT_FALSE(canonical) << row.relative << " gave " << *canonical;
      EXPECT_EQ(canonical.error().kind, row.kind) << row.relative;
    } else {
      ASSERT_TRUE(canonical) << row.relative << ": " << canonical.error().message;
      EXPECT_EQ(*canonical, row.canonical) << row.relative;
    }
  }
  EXPECT_EQ(*os.canonical_path("/"), "/");
  // Climbing above the root stays at the root.
  EXPECT_EQ(*os.canonical_path("/.."), "/");
}

TEST(PosixPlatform, StartsADetachedThreadWithTheRequestedStack) {
  std::atomic<bool> ran{false};
  ASSERT_TRUE(default_platform().start_detached_thread(2 * 1024 * 1024, [&ran] { ran = true; }));
  // A detached thread cannot be joined, so the test yields until the flag is set or ten seconds
  // pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(ran);
}

TEST(PosixPlatform, BackgroundWorkRunsNicerOnItsOwnThreadAlone) {
  // Linux keeps a nice value for each thread, and getpriority given a thread id reads that
  // thread's value alone.
  auto nice_of_this_thread = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
  const int before = nice_of_this_thread();
  int lowered = 0;
  int already_nicer = 0;
  std::thread([&] {
    default_platform().run_this_thread_in_background();
    lowered = nice_of_this_thread();
  }).join();
  std::thread([&] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 15);
    default_platform().run_this_thread_in_background();
    already_nicer = nice_of_this_thread();
  }).join();
  // Background work takes a nice value of at least 10; a thread starting out nicer than that keeps
  // its own value, hence the max.
  EXPECT_EQ(lowered, std::max(before, 10));
  EXPECT_EQ(already_nicer, 15) << "a thread nicer than background work stays as nice";
  // The calling thread's value is untouched, since each change was made on its own thread.
  EXPECT_EQ(nice_of_this_thread(), before) << "the other threads keep their priority";
}

TEST(PosixPlatform, OpenFileReadsOnlyRegularFilesAndDescribesTheOpenFile) {
  TempTree tree;
  tree.file("file.bin", "0123456789");
  tree.folder("folder");
  tree.symlink("file.bin", "link");
  testing::make_fifo(tree.path("fifo"));
  Platform& os = default_platform();

  auto file = os.open_file(tree.path("file.bin"));
  ASSERT_TRUE(file) << file.error().message;
  auto metadata = (*file)->metadata();
  auto identity = (*file)->identity();
  ASSERT_TRUE(metadata && identity);
  EXPECT_EQ(metadata->attributes, 0u);
  EXPECT_EQ(metadata->length, 10u);
  auto by_path = os.link_metadata(tree.path("file.bin"));
  // The open file's write time must equal the time read by path.
  EXPECT_EQ(metadata->last_write.low, by_path->last_write.low);
  EXPECT_EQ(metadata->last_write.high, by_path->last_write.high);
  EXPECT_EQ(*identity, os.file_identity(tree.path("file.bin"))->identity);
  char buffer[8];
  ASSERT_TRUE((*file)->read_exact(buffer, 8));
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  // Ten bytes minus the eight already read leaves two, so asking for exactly three fails.
  auto rest = (*file)->read_exact(buffer, 3);
  ASSERT_FALSE(rest) << "only two bytes are left";
  EXPECT_EQ(rest.error().message, "failed to fill whole buffer");
  // A plain read at the end answers zero bytes and no error.
  EXPECT_EQ(*(*file)->read(buffer, 8), 0u) << "the end of the file";

  struct Refused {
    const char* name;
    const char* message;
  };
  // The FIFO has no writer: a blocking open would never return.
  for (const Refused& row : {Refused{"folder", "Is a directory (os error 21)"},
                             Refused{"link", "Too many levels of symbolic links (os error 40)"},
                             Refused{"fifo", "Operation not supported (os error 95)"},
                             Refused{"missing", "No such file or directory (os error 2)"}}) {
    auto refused = os.open_file(tree.path(row.name));
    ASSERT_FALSE(refused) << row.name;
    EXPECT_EQ(refused.error().message, row.message) << row.name;
  }
}

// Linux lets another program write a file that is open for reading: the
// open file tells such a change by its length, its last-write time or, when
// that was set back as it was, its change time.
TEST(PosixPlatform, AnOpenFileTellsWhetherItChangedSinceItWasOpened) {
  using Clock = std::filesystem::file_time_type::clock;
  namespace fs = std::filesystem;
  // Overwrites the first byte in place, so the length stays the same and only the times move.
  auto write_start = [](const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write("X", 1);
  };
  struct Row {
    const char* change;
    std::function<void(const std::string& path, const struct stat& opened)> apply;
    bool unchanged;
  };
  // Each later row moves exactly one of the three facts: the write time, then the length, and last
  // only the change time, with the write time and length put back as they were.
  const Row rows[] = {
      {"none", [](const std::string&, const struct stat&) {}, true},
      {"a byte written in place", [&](const std::string& path, const struct stat&) { write_start(path); }, false},
      {"a byte appended",
       [](const std::string& path, const struct stat&) { std::ofstream(path, std::ios::app) << "!"; }, false},
      {"a byte written in place, the last-write time set back as it was",
       [&](const std::string& path, const struct stat& opened) {
         write_start(path);
         // Setting the time moves the change time to now, which the kernel's
         // coarse clock may still hold at the open's for a moment.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         // Sets the times back and reads them again until the change time differs from the one at
         // open, or until 30 seconds pass.
         struct stat now {};
         do {
           const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
           ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
           ASSERT_EQ(::stat(path.c_str(), &now), 0);
         } while (now.st_ctim.tv_sec == opened.st_ctim.tv_sec && now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec &&
                  std::chrono::steady_clock::now() < deadline);
         // Confirms that the write time and length really match the open's, so that only the
         // change time can report the write.
         ASSERT_EQ(now.st_mtim.tv_nsec, opened.st_mtim.tv_nsec);
         ASSERT_EQ(now.st_size, opened.st_size);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    TempTree tree;
    const std::string path = tree.file("file.bin", "0123456789");
    // An hour old, so that a write moves the last-write time however
    // coarsely the clock ticks.
    fs::last_write_time(path, Clock::now() - std::chrono::hours(1));
    auto file = default_platform().open_file(path);
    ASSERT_TRUE(file) << file.error().message;
    struct stat opened {};
    // Taken after the open, as the record the write-back row restores the times from.
    ASSERT_EQ(::stat(path.c_str(), &opened), 0);
    char buffer[10];
    // The whole file is read before the change, so the answer depends only on what moved after
    // reading.
    ASSERT_TRUE((*file)->read_exact(buffer, sizeof buffer));
    row.apply(path, opened);
    OsResult<bool> unchanged = (*file)->unchanged_since_open();
    ASSERT_TRUE(unchanged) << unchanged.error().message;
    EXPECT_EQ(*unchanged, row.unchanged);
  }
}

}  // namespace
}  // namespace heathmoor
