// What Wine cannot show, through the Win32Calls seam just above the system:
// Wine makes no symbolic links or junctions (CreateSymbolicLinkW reports
// success and makes nothing, a junction fails with error 50, every reparse
// tag reads 0), and its IFileOperation is a stub that answers E_NOTIMPL. So
// the seam adds reparse attributes to real folders, and a recording file
// operation stands in for the shell's.

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <map>
#include <mutex>

#include "platform/paths.h"
#include "platform/platform_windows.h"
#include "platform/wide_text.h"
#include "scan/location.h"
#include "scan/scan_commands.h"
#include "testing/command_call.h"
#include "testing/comparison_calls.h"
#include "testing/recycle_calls.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::TempTree;

constexpr DWORD kCloudTag = 0x9000001A;  // a cloud-files placeholder: no name-surrogate bit
// The text that check_location is expected to give for a junction or placeholder anywhere on the
// path.
constexpr std::string_view kLinkRefused =
    "Linked or cloud-managed locations are not supported. Choose a local folder directly.";

// How a marked path is reported. attributes are ORed into the real attributes, and tag is the
// reparse tag given for FileAttributeTagInfo.
struct Mark {
  DWORD attributes = 0;  // added to what the file system reports
  DWORD tag = 0;
};

// Reports marked paths as reparse points or placeholders. A reparse point
// shows only to an open that describes the path itself; following it
// reaches the real folder, as following a link reaches its target.
class MarkingCalls : public Win32Calls {
 public:
  void mark(const std::string& path, Mark mark) { marks_[key(to_wide(path))] = mark; }
  // The folder's listing is refused with this code.
  void refuse_listing(const std::string& folder, DWORD code) { refused_[key(to_wide(folder) + L"\\*")] = code; }

  // Only a pattern equal to folder plus \* is refused. SetLastError leaves the code where the
  // caller reads it after INVALID_HANDLE_VALUE, as the real call would.
  HANDLE find_first_file(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    if (const auto refused = refused_.find(key(pattern)); refused != refused_.end()) {
      ::SetLastError(refused->second);
      return INVALID_HANDLE_VALUE;
    }
    return Win32Calls::find_first_file(pattern, found);
  }

  // The real file is opened first, so the handle and any failure are the system's own.
  HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
    HANDLE handle = Win32Calls::create_file(path, access, share, disposition, flags);
    std::lock_guard lock(mutex_);
    // A closed handle's value can come back for a later open, so any stale mark under it is
    // dropped before a new one is recorded.
    opened_.erase(handle);
    const auto marked = marks_.find(key(path));
    // A reparse mark applies only when the open asked for the reparse point itself with
    // FILE_FLAG_OPEN_REPARSE_POINT. An open that follows the mark sees a plain folder, as it would
    // through a real link. A mark without the reparse bit, such as recall-on-open, applies to
    // every open.
    if (handle != INVALID_HANDLE_VALUE && marked != marks_.end() &&
        ((flags & FILE_FLAG_OPEN_REPARSE_POINT) || !(marked->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
      opened_[handle] = marked->second;
    }
    return handle;
  }
  BOOL get_file_information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) override {
    const BOOL done = Win32Calls::get_file_information(file, information);
    // The mark's attributes are added only when the real call succeeded, so a failure is passed
    // through untouched.
    if (const Mark* mark = mark_of(file); done && mark) information->dwFileAttributes |= mark->attributes;
    return done;
  }
  // Only FileAttributeTagInfo on a marked handle is answered from the mark; every other request
  // goes to the system.
  BOOL get_file_information_ex(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* out, DWORD size) override {
    const Mark* mark = mark_of(file);
    if (kind != FileAttributeTagInfo || !mark) return Win32Calls::get_file_information_ex(file, kind, out, size);
    auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(out);
    // The directory bit is always set here, because every path these tests mark is a folder.
    tag->FileAttributes = FILE_ATTRIBUTE_DIRECTORY | mark->attributes;
    tag->ReparseTag = mark->tag;
    return TRUE;
  }

 private:
  static std::wstring key(std::wstring path) {
    if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
    return path;
  }
  // The pointer is returned after the lock is released. It stays valid until create_file erases
  // that handle's entry, because std::map nodes do not move.
  const Mark* mark_of(HANDLE file) {
    std::lock_guard lock(mutex_);
    const auto found = opened_.find(file);
    return found == opened_.end() ? nullptr : &found->second;
  }

  // marks_ and refused_ are filled before the platform is made and are only read afterwards, so
  // they take no lock.
  std::map<std::wstring, Mark> marks_;
  std::map<std::wstring, DWORD> refused_;
  std::mutex mutex_;
  // Each open handle with the mark that applies to it, guarded by mutex_.
  std::map<HANDLE, Mark> opened_;
};

// The junction shows as a directory reparse point with the mount-point tag only when the path
// itself is described. Following the junction sees neither bit.
TEST(WindowsSeam, JunctionsAndPlaceholdersAreDescribedAndRefusedThroughTheSeam) {
  TempTree tree;
  tree.folder("junction/sub");
  tree.folder("cloud/inner");
  tree.folder("plain/inner");
  MarkingCalls calls;
  calls.mark(tree.path("junction"), {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT});
  // A placeholder known by the recall-on-open attribute alone: no reparse bit and tag 0. It is
  // still expected to be refused.
  calls.mark(tree.path("cloud"), {kAttributeRecallOnOpen, 0});
  // calls is declared before os, so it is destroyed after the platform that was made from it.
  std::unique_ptr<Platform> os = make_windows_platform(calls);

  OsResult<LinkMetadata> junction = os->link_metadata(tree.path("junction"));
  ASSERT_TRUE(junction);
  EXPECT_EQ(junction->attributes & (kAttributeDirectory | kAttributeReparsePoint),
            kAttributeDirectory | kAttributeReparsePoint);
  EXPECT_EQ(junction->reparse_tag, kReparseTagMountPoint);
  OsResult<LinkMetadata> followed = os->metadata(tree.path("junction"));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->attributes & kAttributeReparsePoint, 0u) << "following reaches the target";
  EXPECT_EQ(followed->reparse_tag, 0u);

  // A junction in the middle of the path is refused at its own level.
  EXPECT_EQ(check_location(*os, tree.path("junction/sub")).error().text, kLinkRefused);
  EXPECT_EQ(check_location(*os, tree.path("cloud/inner")).error().text, kLinkRefused);
  // The same depth under an unmarked folder passes, so the refusals above come from the marks, not
  // from the nesting.
  EXPECT_TRUE(check_location(*os, tree.path("plain/inner")));
}

TEST(WindowsSeam, AScanNotesLinksPlaceholdersAndARefusedListingThroughTheSeam) {
  TempTree tree;
  tree.file_of_size("junction/hidden.bin", 100);
  tree.file_of_size("symlink/hidden.bin", 100);
  tree.file_of_size("placeholder/hidden.bin", 100);
  tree.file_of_size("plain.bin", 7);
  tree.file_of_size("closed/hidden.bin", 100);
  MarkingCalls calls;
  // The listing of closed fails with access denied. The folder is expected to appear with a note
  // rather than to end the scan.
  calls.refuse_listing(tree.path("closed"), ERROR_ACCESS_DENIED);
  calls.mark(tree.path("junction"), {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_MOUNT_POINT});
  calls.mark(tree.path("symlink"), {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK});
  // A reparse point whose tag lacks the name-surrogate bit. It is expected as an empty directory,
  // while the junction and symlink each show as one non-directory entry counting one file.
  calls.mark(tree.path("placeholder"), {FILE_ATTRIBUTE_REPARSE_POINT, kCloudTag});
  std::unique_ptr<Platform> os = make_windows_platform(calls);
  Backend backend(*os);
  const uint64_t id = testing::scan_folder(backend, tree.root());
  ASSERT_NE(id, 0u);

  std::map<std::string, ItemView> items;
  {
    auto scan = find_current_scan(backend.app(), id);
    ASSERT_TRUE(scan);
    auto data = (*scan)->data.lock();
    for (ItemId item = 0; item < data->items.size(); ++item) {
      ItemView view = snapshot_item(*data, item);
      items[view.name] = view;
    }
    EXPECT_EQ(data->skipped, 4u) << "three links or placeholders and the closed folder";
    // Item 0's logical size is expected to be 7: plain.bin alone, with none of the four 100-byte
    // hidden.bin files counted.
    EXPECT_EQ(data->items[0].logical, 7u);
  }
  EXPECT_EQ(items.count("hidden.bin"), 0u) << "no link or placeholder is entered";
  for (const char* link : {"junction", "symlink"}) {
    EXPECT_FALSE(items[link].directory) << link;
    EXPECT_EQ(items[link].files, 1u) << link;
    EXPECT_EQ(items[link].note, "Skipped link or cloud placeholder") << link;
  }
  EXPECT_TRUE(items["placeholder"].directory);
  EXPECT_EQ(items["placeholder"].files, 0u);
  EXPECT_EQ(items["placeholder"].note, "Skipped link or cloud placeholder");
  EXPECT_EQ(items["plain.bin"].note, std::nullopt);
  EXPECT_TRUE(items["closed"].directory);
  EXPECT_EQ(items["closed"].note, "Not scanned: permission denied");
}

// The shell's file operation as a test sees it: each call recorded, and
// PerformOperations doing what it is told to.
class RecordingOperation : public IFileOperation {
 public:
  // replaced_after_move: moved away, then another file takes its name.
  enum class Outcome { moves_away, replaced_after_move, aborts, fails, leaves_in_place };
  // moves_away moves the queued path into bin_. replaced_after_move also creates a new empty file
  // at the old path. aborts reports an abort through GetAnyOperationsAborted. fails returns
  // E_NOTIMPL from PerformOperations. leaves_in_place does nothing and reports success.
  RecordingOperation(Outcome outcome, std::wstring bin) : outcome_(outcome), bin_(std::move(bin)) {}

  // Every call in order, Release included. The test compares the whole list.
  std::vector<std::string> calls;
  DWORD flags = 0;

  // Hands out this for IUnknown and IFileOperation only; any other interface gets null and
  // E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IFileOperation) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Release only records the call and never deletes, because the object lives on the test's stack.
  // The expected list holds one Release, for the one reference that create_file_operation hands
  // out.
  ULONG STDMETHODCALLTYPE Release() override {
    calls.push_back("Release");
    return --references_;
  }
  HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD value) override {
    calls.push_back("SetOperationFlags");
    flags = value;
    return S_OK;
  }
  // DeleteItem only queues, as the shell's does: it keeps the item's file-system path for
  // PerformOperations. With several DeleteItem calls, only the last path is kept.
  HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* item, IFileOperationProgressSink*) override {
    wchar_t* path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return E_FAIL;
    path_ = path;
    ::CoTaskMemFree(path);
    calls.push_back("DeleteItem " + from_wide(path_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PerformOperations() override {
    calls.push_back("PerformOperations");
    if (outcome_ == Outcome::fails) return E_NOTIMPL;
    if (outcome_ == Outcome::moves_away || outcome_ == Outcome::replaced_after_move) {
      const std::wstring target = bin_ + L"\\" + path_.substr(path_.rfind(L'\\') + 1);
      if (!::MoveFileW(path_.c_str(), target.c_str())) return HRESULT_FROM_WIN32(::GetLastError());
    }
    if (outcome_ == Outcome::replaced_after_move) {
      // CREATE_NEW makes a different file under the moved file's name. That row expects success
      // while the path still exists.
      HANDLE other = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      if (other == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(::GetLastError());
      ::CloseHandle(other);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL* aborted) override {
    calls.push_back("GetAnyOperationsAborted");
    *aborted = outcome_ == Outcome::aborts;
    return S_OK;
  }

  // The recycle path is expected to use only the members above; each of the rest answers
  // E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }

 private:
  Outcome outcome_;
  std::wstring bin_;
  std::wstring path_;
  // Starts at 1 for the reference held by the test itself.
  ULONG references_ = 1;
};

// Hands out one RecordingOperation, and records what reveal and open_trash ask of the shell.
// answer and start_failure set what those calls return.
class ShellCalls : public Win32Calls {
 public:
  explicit ShellCalls(RecordingOperation* operation) : operation_(operation) {}
  // Gives the same pointer each time without AddRef. It is null in the reveal test, which never
  // recycles.
  HRESULT create_file_operation(IFileOperation** operation) override {
    *operation = operation_;
    return S_OK;
  }
  HRESULT open_folder_and_select(PIDLIST_ABSOLUTE items) override {
    wchar_t path[MAX_PATH];
    // Turns the item list back into a path so the test can compare it with the path it revealed,
    // or gives ? when that fails. parse_display_name is not overridden, so the list comes from the
    // real parse.
    shown = ::SHGetPathFromIDListW(items, path) ? from_wide(path) : "?";
    return answer;
  }
  DWORD start_program(const wchar_t* command_line) override {
    started = from_wide(command_line);
    return start_failure;
  }

  std::string shown;
  HRESULT answer = S_OK;
  std::string started;
  DWORD start_failure = 0;

 private:
  RecordingOperation* operation_;
};

TEST(WindowsSeam, RecyclingIsOneSilentUndoableShellOperationPerFileThroughTheSeam) {
  using Outcome = RecordingOperation::Outcome;
  const std::string not_recycled = "Windows could not recycle this file. It was not permanently deleted.";
  struct Row {
    const char* label;
    Outcome outcome;
    std::string error;  // "" when the file is recycled; for a failed call, how its text ends
    // Whether the path is expected to be absent after the call.
    bool gone;
  };
  const Row rows[] = {
      {"moved to the bin", Outcome::moves_away, "", true},
      {"moved, and another file took its name", Outcome::replaced_after_move, "", false},
      {"the shell aborted", Outcome::aborts, not_recycled, false},
      {"reported done but still there", Outcome::leaves_in_place, not_recycled, false},
      {"the operation failed", Outcome::fails, "(0x80004001)", false},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh tree, operation and platform, so neither files nor call lists carry
    // over between rows.
    TempTree tree;
    const std::string path = tree.file("scanned/doomed.txt", "x");
    RecordingOperation operation(row.outcome, to_wide(tree.folder("bin")));
    ShellCalls calls(&operation);
    std::unique_ptr<Platform> os = make_windows_platform(calls);

    // The check passes every file, so only the shell operation's outcome decides the result.
    Result<void> moved = os->move_to_trash(path, [](const LinkMetadata&, const FileIdentity&) {
      return Result<void>();
    });
    if (row.error.empty()) {
      EXPECT_TRUE(moved) << row.label << ": " << moved.error().text;
    } else {
      ASSERT_FALSE(moved) << row.label;
      // For the fails row, the text ends with E_NOTIMPL's code, 0x80004001, in parentheses.
      EXPECT_TRUE(moved.error().text.ends_with(row.error)) << row.label << ": " << moved.error().text;
    }
    // Every row expects the same flags word, whatever its outcome.
    EXPECT_EQ(operation.flags, 0x20182414u) << row.label;
    std::vector<std::string> expected = {"SetOperationFlags", "DeleteItem " + path, "PerformOperations"};
    // After PerformOperations fails, the abort query is expected to be skipped, but Release still
    // follows.
    if (row.outcome != Outcome::fails) expected.push_back("GetAnyOperationsAborted");
    expected.push_back("Release");
    EXPECT_EQ(operation.calls, expected) << row.label;
    // Only moves_away leaves nothing at the path; replaced_after_move leaves the new file there.
    EXPECT_EQ(::GetFileAttributesW(to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES, row.gone) << row.label;
  }
}

// x.dll sits under the tree's Windows\System32, which counts as a system folder once WINDIR points
// into the tree.
TEST(WindowsSeam, ARecycleRequestMovesOnlyCheckedFilesThroughTheSeam) {
  TempTree tree;
  const std::string first = tree.file_of_size("sub/first.txt", 10);
  const std::string second = tree.file_of_size("second.txt", 5);
  const std::string system = tree.file_of_size("Windows/System32/x.dll", 3);
  RecordingOperation operation(RecordingOperation::Outcome::moves_away, to_wide(tree.folder("bin")));
  ShellCalls calls(&operation);
  std::unique_ptr<Platform> os = make_windows_platform(calls);
  Backend backend(*os);
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  const ItemId a = testing::item_id(backend, first);
  const ItemId b = testing::item_id(backend, second);
  const ItemId dll = testing::item_id(backend, system);

  // The old WINDIR is read first so it can be restored afterwards, or removed if it was unset.
  const std::optional<std::string> windir = default_platform().environment_variable("WINDIR");
  ::SetEnvironmentVariableW(L"WINDIR", to_wide(tree.path("windows")).c_str());
  // The request holds a twice and puts dll between the two checked files.
  Result<std::string> answer = testing::recycle(backend, scan_id, {a, dll, b, a});
  ::SetEnvironmentVariableW(L"WINDIR", windir ? to_wide(*windir).c_str() : nullptr);
  ASSERT_TRUE(answer) << answer.error().text;
  Json result = Json::parse(*answer);
  // a and b are each expected once, in request order; the repeated a adds nothing.
  EXPECT_EQ(result["recycled"], Json::array({a, b}));
  EXPECT_EQ(result["failed"].dump(),
            "[[" + std::to_string(dll) + ",\"Windows system files are protected\"]]");
  // 15 is 10 bytes from first.txt plus 5 from second.txt.
  EXPECT_EQ(result["bytesMoved"], 15);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(::GetFileAttributesW(to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << path;
  }
  auto scan = testing::current_scan(backend);
  auto data = scan->data.lock();
  EXPECT_EQ(snapshot_item(*data, a).note, "Moved to Recycle Bin");
  // Of the 18 scanned bytes, only x.dll's 3 are left at item 0 after the 15 moved.
  EXPECT_EQ(data->items[0].logical, 3u);
}

// Wine's own IFileOperation: a stub whose refusal leaves the file untouched.
TEST(WindowsSeam, WinesStubFileOperationRefusesAndTheFileStays) {
  TempTree tree;
  const std::string path = tree.file("kept.txt", "x");
  // The check passes the file, so a refusal here can only come from the system's file operation.
  Result<void> moved =
      default_platform().move_to_trash(path, [](const LinkMetadata&, const FileIdentity&) { return Result<void>(); });
  EXPECT_FALSE(moved);
  EXPECT_NE(::GetFileAttributesW(to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsSeam, RevealSelectsTheItemAndTheRecycleBinOpensInExplorerThroughTheSeam) {
  TempTree tree;
  const std::string path = tree.file("shown.txt", "x");
  ShellCalls calls(nullptr);
  std::unique_ptr<Platform> os = make_windows_platform(calls);

  // The path shown comes back through SHGetPathFromIDListW and must equal the path revealed.
  EXPECT_TRUE(os->reveal_in_file_manager(path));
  EXPECT_EQ(calls.shown, path);
  calls.answer = E_ACCESSDENIED;
  Result<void> refused = os->reveal_in_file_manager(path);
  ASSERT_FALSE(refused);
  // 0x80070005 is E_ACCESSDENIED, the answer set just above.
  EXPECT_TRUE(refused.error().text.ends_with(" (0x80070005)")) << refused.error().text;
  // The real parse of a file that does not exist fails before open_folder_and_select is reached.
  EXPECT_FALSE(os->reveal_in_file_manager(tree.path("missing.txt"))) << "a path the shell cannot parse";

  EXPECT_TRUE(os->open_trash());
  // open_trash is expected to start Explorer on the shell's Recycle Bin folder.
  EXPECT_EQ(calls.started, "explorer.exe shell:RecycleBinFolder");
  calls.start_failure = ERROR_FILE_NOT_FOUND;
  Result<void> not_started = os->open_trash();
  ASSERT_FALSE(not_started);
  // ERROR_FILE_NOT_FOUND is code 2 and is expected to show as "os error 2".
  EXPECT_TRUE(not_started.error().text.ends_with(" (os error 2)")) << not_started.error().text;
}

}  // namespace
}  // namespace heathmoor
