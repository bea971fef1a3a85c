/*
 * Tests the Windows platform returned by default_platform() against real files, which each test
 * builds in its own TempTree, and checks shortened_path directly on literal strings. The tests
 * cover file identity and allocation, paths longer than MAX_PATH, directory listings and the text
 * of their errors, the sharing rules of an open file, canonical paths, volume space and drives,
 * environment variables, small file reads, processor count and threads, and the system folder
 * under WINDIR. Two tests change the process environment through SetEnvironmentVariableW, and the
 * WINDIR test puts its saved value back at the end.
 */
#include "platform/platform_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/wide_text.h"
#include "scan/locations.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::TempTree;

bool ends_with(const std::string& text, const std::string& end) { return text.ends_with(end); }

TEST(WindowsPlatform, HardLinksShareOneIdentityAndTheirAllocation) {
  TempTree tree;
  tree.file_of_size("a.bin", 10000);
  tree.hard_link("a.bin", "sub/b.bin");
  tree.file("empty.txt");
  Platform& os = default_platform();

  OsResult<FileIdentityInfo> a = os.file_identity(tree.path("a.bin"));
  OsResult<FileIdentityInfo> b = os.file_identity(tree.path("sub/b.bin"));
  ASSERT_TRUE(a && b);
  // Two names made by hard_link point to one file, so they must report the same identity and the
  // same allocation rather than two separate ones.
  EXPECT_EQ(a->identity, b->identity);
  EXPECT_EQ(a->allocated, b->allocated);
  // The file holds 10000 bytes, so the space given to it on disk can be no smaller than that.
  EXPECT_GE(a->allocated, 10000u);
  EXPECT_EQ(a->link_count, 2u);
  OsResult<FileIdentityInfo> empty = os.file_identity(tree.path("empty.txt"));
  ASSERT_TRUE(empty);
  // A file with no bytes gets no clusters, so it reports zero allocated with one link.
  EXPECT_EQ(empty->allocated, 0u);
  EXPECT_EQ(empty->link_count, 1u);
  EXPECT_FALSE(empty->identity == a->identity);

  OsResult<LinkMetadata> file = os.link_metadata(tree.path("sub/b.bin"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->length, 10000u);
  // Reached through the hard link, the entry still reads as a plain file: it is neither a folder
  // nor a link.
  EXPECT_EQ(file->attributes & (kAttributeDirectory | kLinkAttributes), 0u);
  // Any real write time has a nonzero high word, so this checks that the time was filled in.
  EXPECT_NE(file->last_write.high, 0u);
  OsResult<LinkMetadata> folder = os.metadata(tree.path("sub"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->attributes & kAttributeDirectory);
}

TEST(WindowsPlatform, EveryCallTakesAPathBeyondMaxPath) {
  TempTree tree;
  // Four nested folders, each with a 100-unit name, end in leaf.txt holding "12345", so the whole
  // path runs past 300 units.
  const std::string deep = testing::make_deep_folders(tree.root(), std::string(100, 'd'), 4, "12345");
  ASSERT_GT(deep.size(), 300u);
  Platform& os = default_platform();

  OsResult<LinkMetadata> folder = os.link_metadata(deep);
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_TRUE(folder->attributes & kAttributeDirectory);

  OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(deep);
  ASSERT_TRUE(listing) << listing.error().message;
  std::vector<std::string> names;
  while (auto entry = (*listing)->next()) {
    ASSERT_TRUE(*entry) << entry->error().message;
    names.push_back((*entry)->name);
    // Each entry must carry its own metadata and identity, which means the listing looked up the
    // long child path as well.
    EXPECT_TRUE((*entry)->metadata && (*entry)->identity);
  }
  EXPECT_EQ(names, std::vector<std::string>{"leaf.txt"});

  const std::string leaf = join_path(deep, "leaf.txt");
  EXPECT_TRUE(os.file_identity(leaf));
  OsResult<std::unique_ptr<OpenFile>> file = os.open_file(leaf);
  ASSERT_TRUE(file) << file.error().message;
  char contents[5];
  ASSERT_TRUE((*file)->read_exact(contents, 5));
  EXPECT_EQ(std::string(contents, 5), "12345");
  // Wine's GetFinalPathNameByHandleW answers ERROR_MORE_DATA for a path
  // beyond MAX_PATH whatever the buffer, so canonical_path is shown keeping
  // its prefix on a short path below instead.
}

TEST(WindowsPlatform, ListingsSkipDotsAndReportTheirErrors) {
  TempTree tree;
  tree.folder("empty");
  tree.file("file.txt", "x");
  tree.file("full/one.txt", "1");
  tree.folder("full/two");
  Platform& os = default_platform();

  // A listing that fails gives an empty vector, and an entry that fails shows up as "error", so a
  // comparison against the expected names catches both cases.
  auto names = [&os](const std::string& path) {
    std::vector<std::string> found;
    OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(path);
    if (!listing) return found;
    while (auto entry = (*listing)->next()) found.push_back(*entry ? (*entry)->name : "error");
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names(tree.path("empty")), std::vector<std::string>{});
  EXPECT_EQ(names(tree.path("full")), (std::vector<std::string>{"one.txt", "two"}));

  struct Row {
    const char* label;
    std::string path;
    std::string code;
    std::string_view kind;
  };
  const Row rows[] = {
      {"missing folder", tree.path("missing/below"), "(os error 3)", "entity not found"},
      {"invalid name", tree.path("bad<name>"), "(os error 123)", "invalid filename"},
  };
  for (const Row& row : rows) {
    OsResult<std::unique_ptr<DirectoryListing>> listing = os.list_directory(row.path);
    ASSERT_FALSE(listing) << row.label;
    // Win32 code 3 is the path-not-found code and 123 is the invalid-name code; the message must
    // end with the code in the " (os error N)" form.
    EXPECT_TRUE(ends_with(listing.error().message, " " + row.code)) << row.label << ": " << listing.error().message;
    EXPECT_EQ(listing.error().kind, row.kind) << row.label;
  }
  // A file's path is not a folder, so listing it must fail instead of giving an empty listing.
  EXPECT_FALSE(os.list_directory(tree.path("file.txt"))) << "a file has no listing";
}

TEST(WindowsPlatform, ErrorTextsCarryTheCodeInTheirOwnForm) {
  TempTree tree;
  Platform& os = default_platform();
  OsResult<LinkMetadata> missing = os.link_metadata(tree.path("missing.txt"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(ends_with(missing.error().message, " (os error 2)")) << missing.error().message;
  // A message longer than the bare suffix shows that the system's own text comes first.
  EXPECT_GT(missing.error().message.size(), std::string(" (os error 2)").size()) << "the system's message first";
  EXPECT_EQ(missing.error().kind, "entity not found");
  // file_identity reports the failed call's HRESULT.
  OsResult<FileIdentityInfo> identity = os.file_identity(tree.path("missing.txt"));
  ASSERT_FALSE(identity);
  // 0x80070002 is the file-not-found code in HRESULT form, where the other calls use the "(os
  // error 2)" form.
  EXPECT_TRUE(ends_with(identity.error().message, " (0x80070002)")) << identity.error().message;
}

TEST(WindowsPlatform, AnOpenFileSharesReadingOnlyAndFoldersAreNotOpened) {
  TempTree tree;
  const std::string path = tree.file("held.txt", "contents");
  Platform& os = default_platform();
  OsResult<std::unique_ptr<OpenFile>> file = os.open_file(path);
  ASSERT_TRUE(file) << file.error().message;

  const std::wstring wide = to_wide(path);
  HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  // The open file allows only readers to share it, so a request to write must fail with a sharing
  // violation.
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  // The open file does not allow deletion as a share mode, so the delete fails while it is held.
  EXPECT_FALSE(::DeleteFileW(wide.c_str())) << "nobody may delete it meanwhile";
  EXPECT_TRUE(*(*file)->unchanged_since_open());
  // Sharing governs the contents, not the attributes: the last-write time
  // may still be set through a handle that writes attributes alone, and
  // the open file tells it.
  HANDLE times = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  ASSERT_NE(times, INVALID_HANDLE_VALUE) << ::GetLastError();
  FILETIME long_ago{0x69050000, 0x01D5C036};  // 2020-01-01
  EXPECT_TRUE(::SetFileTime(times, nullptr, nullptr, &long_ago));
  ::CloseHandle(times);
  // unchanged_since_open compares the file's current state with what it recorded when opened, so
  // the earlier write time set above must make it answer false.
  EXPECT_FALSE(*(*file)->unchanged_since_open());
  OsResult<std::unique_ptr<OpenFile>> second = os.open_file(path);
  EXPECT_TRUE(second) << "other readers are welcome";
  // Both handles are closed before the delete, since the delete would fail while either one is
  // still open.
  file->reset();
  second->reset();
  EXPECT_TRUE(::DeleteFileW(wide.c_str()));

  // open_file refuses a folder instead of giving a handle to it.
  EXPECT_FALSE(os.open_file(tree.folder("folder")));
}

TEST(WindowsPlatform, CanonicalPathsTakeTheNamesCaseAndLoseAShortPrefix) {
  TempTree tree;
  tree.folder("Mixed Case/Inner");
  Platform& os = default_platform();
  // The path is typed with different case and a ".." step, so the test passes only if
  // canonical_path resolves both against the disk.
  const std::string typed = join_path(tree.root(), "mixed case\\INNER\\..\\inner");
  OsResult<std::string> canonical = os.canonical_path(typed);
  ASSERT_TRUE(canonical) << canonical.error().message;
  OsResult<std::string> root = os.canonical_path(tree.root());
  ASSERT_TRUE(root);
  // The temporary root is short and made of plain names, so its canonical form must come back
  // without the extended-length prefix.
  EXPECT_FALSE(root->starts_with("\\\\?\\")) << *root;
  EXPECT_EQ(*canonical, join_path(*root, "Mixed Case\\Inner"));
  EXPECT_FALSE(os.canonical_path(tree.path("missing")));
}

TEST(WindowsPlatform, OnlyAPrefixThatChangesNothingIsDropped) {
  struct Row {
    std::string canonical;
    std::string answered;
  };
  // Without the prefix, this path would still be 260 units long, and the expected answer keeps the
  // prefix at that length.
  const std::string long_name(255, 'n');  // 264 units in all
  const Row rows[] = {
      {"\\\\?\\C:\\", "C:\\"},
      {"\\\\?\\C:\\Users\\me", "C:\\Users\\me"},
      {"\\\\?\\C:\\a\\" + long_name, "\\\\?\\C:\\a\\" + long_name},
      {"\\\\?\\C:\\dot.", "\\\\?\\C:\\dot."},
      {"\\\\?\\C:\\blank ", "\\\\?\\C:\\blank "},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\C:\\CON", "\\\\?\\C:\\CON"},
      {"\\\\?\\C:\\nul.txt", "\\\\?\\C:\\nul.txt"},
      {"\\\\?\\C:\\com1 .log", "\\\\?\\C:\\com1 .log"},
      {"\\\\?\\C:\\com10", "C:\\com10"},
      {"\\\\?\\C:\\.hidden", "C:\\.hidden"},
      {"\\\\?\\C:\\a<b", "\\\\?\\C:\\a<b"},
      {"\\\\?\\C:\\lone \xED\xA0\x80", "\\\\?\\C:\\lone \xED\xA0\x80"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\Volume{0}\\x", "\\\\?\\Volume{0}\\x"},
  };
  // COM1 to COM9 are reserved, but com10 is not, so its prefix is dropped. A leading dot is
  // allowed, unlike a trailing one. "com1 .log" still names a device. A ".." step is not a plain
  // name. The UNC and Volume forms are not drive paths, so they keep their prefix.
  for (const Row& row : rows) EXPECT_EQ(shortened_path(row.canonical), row.answered) << row.canonical;
}

TEST(WindowsPlatform, VolumeSpaceAndTheFixedDrives) {
  Platform& os = default_platform();
  std::optional<VolumeSpace> space = os.volume_space("C:\\");
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
  // volume_space on a path that does not exist answers nothing instead of reporting the space of
  // the drive that contains it.
  EXPECT_FALSE(os.volume_space("C:\\no such folder\\below"));

  std::vector<std::string> paths;
  for (const DriveInfo& drive : list_drives(os)) paths.push_back(drive.path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "C:\\"), paths.end());
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  for (const std::string& path : paths) {
    // list_drives answers only bare drive roots of the form "X:\", and it answers them in sorted
    // order.
    EXPECT_TRUE(path.size() == 3 && path[1] == ':' && path[2] == '\\') << path;
  }
}

TEST(WindowsPlatform, EnvironmentSmallFilesProcessorsAndThreads) {
  Platform& os = default_platform();
  ::SetEnvironmentVariableW(L"HEATHMOOR_TEST_VALUE", L"caf\u00E9 \U0001F389");
  // The value is set as wide text and must come back as the UTF-8 bytes of the same characters;
  // once it is removed, the answer is nullopt.
  EXPECT_EQ(os.environment_variable("HEATHMOOR_TEST_VALUE"), "caf\xC3\xA9 \xF0\x9F\x8E\x89");
  ::SetEnvironmentVariableW(L"HEATHMOOR_TEST_VALUE", nullptr);
  EXPECT_EQ(os.environment_variable("HEATHMOOR_TEST_VALUE"), std::nullopt);

  TempTree tree;
  EXPECT_EQ(*os.read_small_file(tree.file("small.txt", "abc"), 3), "abc");
  // The limit is checked against the file's length: a 3-byte file reads with limit 3 but fails
  // with limit 2.
  EXPECT_FALSE(os.read_small_file(tree.path("small.txt"), 2));
  EXPECT_FALSE(os.read_small_file(tree.path("missing.txt"), 2));

  const unsigned processors = os.processor_count();
  EXPECT_GE(processors, 1u);
  // hardware_concurrency may answer 0 when the count is unknown, and in that case the upper bound
  // is skipped.
  EXPECT_LE(processors, std::thread::hardware_concurrency() == 0 ? processors : std::thread::hardware_concurrency());

  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  // The thread asks for 2 MiB of stack, so a frame of 1.5 MiB fits only if that size is honored.
  ASSERT_TRUE(os.start_detached_thread(2 * 1024 * 1024, [&] {
    // A deep frame: the reservation, not a default 1 MiB commit, holds it.
    volatile char frame[1536 * 1024];
    frame[0] = 1;
    std::lock_guard lock(mutex);
    done = frame[0] == 1;
    ran.notify_all();
  }));
  std::unique_lock lock(mutex);
  // The thread is detached and cannot be joined, so the test waits on the flag, giving up after 30
  // seconds.
  EXPECT_TRUE(ran.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
}

TEST(WindowsPlatform, BackgroundWorkRunsBelowNormalOnItsOwnThreadAlone) {
  int lowered = THREAD_PRIORITY_ERROR_RETURN;
  // The priority is lowered on a fresh thread, which leaves the test's own thread as it was; the
  // check at the end then shows that the lowering did not spread to it.
  std::thread([&] {
    default_platform().run_this_thread_in_background();
    lowered = ::GetThreadPriority(::GetCurrentThread());
  }).join();
  EXPECT_EQ(lowered, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(WindowsPlatform, SystemFilesAreThoseBelowWindir) {
  Platform& os = default_platform();
  const std::optional<std::string> saved = os.environment_variable("WINDIR");
  ::SetEnvironmentVariableW(L"WINDIR", L"C:\\Windows");
  // The comparison ignores case.
  EXPECT_TRUE(os.is_system_path("C:\\WINDOWS\\System32\\x.dll"));
  EXPECT_FALSE(os.is_system_path("C:\\WindowsApps\\x.dll"));
  // "Windows.old" and "WindowsApps" start with the same letters as WINDIR but are not below it, so
  // the match must cover whole folder names. A different drive does not match either.
  EXPECT_FALSE(os.is_system_path("C:\\Windows.old\\x.dll"));
  EXPECT_FALSE(os.is_system_path("D:\\Windows\\x.dll"));
  ::SetEnvironmentVariableW(L"WINDIR", nullptr);
  // When WINDIR is unset, no path counts as a system path.
  EXPECT_FALSE(os.is_system_path("C:\\Windows\\System32\\x.dll"));
  if (saved) ::SetEnvironmentVariableW(L"WINDIR", to_wide(*saved).c_str());
}

}  // namespace
}  // namespace heathmoor
