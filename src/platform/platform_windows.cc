// The platform layer on Windows: Win32 calls, which the file model of
// platform.h follows exactly. Paths are WTF-8 (wide_text.h) until the call.

#include "platform/platform_windows.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <bit>
#include <cwchar>
#include <memory>
#include <utility>

#include "platform/paths.h"
#include "platform/unicode_case.h"
#include "platform/wide_text.h"

namespace heathmoor {
namespace {

// A path of this many UTF-16 units or more is beyond what the ordinary form
// takes once the system appends a name of its own (MAX_PATH minus 8.3 room).
constexpr size_t kLongPathUnits = 247;
constexpr size_t kShortPathMaxUnits = 260;
// The longest path the system takes, in the extended-length form.
constexpr size_t kMaxPathUnits = 32768;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// No progress, no questions, no error dialogs, only the item itself, to the
// Recycle Bin, stop at the first failure, and an undo record.
constexpr DWORD kRecycleFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NO_CONNECTED_ELEMENTS |
                                FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE | FOFX_ADDUNDORECORD;
constexpr std::string_view kNotRecycled = "Windows could not recycle this file. It was not permanently deleted.";

std::string_view error_kind(DWORD code) {
  switch (code) {
    case 2: case 3: case 15: case 53: case 67: return "entity not found";
    case 5: case 10013: return "permission denied";
    case 4: case 10024: return "too many open files";
    case 8: case 14: return "out of memory";
    case 17: return "cross-device link or rename";
    case 19: return "read-only filesystem or storage medium";
    case 39: case 112: return "no storage space";
    case 80: case 183: return "entity already exists";
    case 87: case 10022: return "invalid input parameter";
    case 109: case 232: case 10058: return "broken pipe";
    case 120: return "unsupported";
    case 121: case 258: case 594: case 995: case 1053: case 1121: case 1460: case 5910: case 7012: case 7040:
    case 8014: case 8226: case 9705: case 10060: case 13805: case 15402: case 15403: return "timed out";
    case 123: case 161: case 206: return "invalid filename";
    case 132: return "seek on unseekable file";
    case 145: return "directory not empty";
    case 170: return "resource busy";
    case 223: return "file too large";
    case 267: return "not a directory";
    case 336: return "is a directory";
    case 1131: return "deadlock";
    case 1142: return "too many links";
    case 1231: case 10051: return "network unreachable";
    case 1232: case 10065: return "host unreachable";
    case 1295: case 10069: return "quota exceeded";
    case 1921: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case 10035: return "operation would block";
    case 10048: return "address in use";
    case 10049: return "address not available";
    case 10050: return "network down";
    case 10053: return "connection aborted";
    case 10054: return "connection reset";
    case 10057: return "not connected";
    case 10061: return "connection refused";
    default: return "uncategorized error";
  }
}

std::wstring trim_end(std::wstring text) {
  while (!text.empty() && std::wcschr(L"\t\n\v\f\r ", text.back()) != nullptr) text.pop_back();
  return text;
}

// The system's message for a code, trailing white space cut; empty when the
// message table has none. NTSTATUS-like codes (0x10000000 set) live in
// ntdll's table.
std::string system_message(DWORD code) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (code & 0x10000000) {
    module = ::GetModuleHandleW(L"ntdll.dll");
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
    code &= ~0x10000000u;
  }
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring message(buffer, length);
  ::LocalFree(buffer);
  return from_wide(trim_end(std::move(message)));
}

std::string io_error_text(DWORD code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

OsError os_error(DWORD code) { return OsError{io_error_text(code), error_kind(code)}; }

std::string hex_code(uint32_t code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xF];
  return text;
}

// The text of a failed Windows call: its message and its HRESULT in hex.
std::string system_error_text(DWORD code) {
  const auto as_signed = static_cast<int32_t>(code);
  const uint32_t reported = as_signed <= 0 ? code : (0x80070000u | (code & 0xFFFF));
  const std::string message = system_message(reported);
  return message.empty() ? hex_code(reported) : message + " (" + hex_code(reported) + ")";
}

// The text of a failed COM call: the thread's error object describes it
// when the call left one.
std::string com_error_text(HRESULT result) {
  IErrorInfo* information = nullptr;
  if (::GetErrorInfo(0, &information) == S_OK && information != nullptr) {
    BSTR description = nullptr;
    std::wstring text;
    if (SUCCEEDED(information->GetDescription(&description)) && description != nullptr) {
      text = trim_end(std::wstring(description, ::SysStringLen(description)));
      ::SysFreeString(description);
    }
    information->Release();
    const auto code = static_cast<uint32_t>(result);
    return text.empty() ? hex_code(code) : from_wide(text) + " (" + hex_code(code) + ")";
  }
  return system_error_text(static_cast<DWORD>(result));
}

bool begins_with(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The extended-length form of an absolute path: \\server\share becomes
// \\?\UNC\server\share, C:\x becomes \\?\C:\x.
std::wstring with_extended_prefix(std::wstring path) {
  if (begins_with(path, L"\\\\?\\")) return path;
  if (begins_with(path, L"\\\\.\\")) return path;
  if (begins_with(path, L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// What a call that parses its path gets: the path as written while it is
// short, else made absolute and handed over in the extended-length form.
std::wstring system_path(const std::string& path) {
  std::wstring wide = to_wide(path);
  if (wide.size() < kLongPathUnits || begins_with(wide, L"\\\\?\\")) return wide;
  std::wstring full(wide.size() + 1, L'\0');
  while (true) {
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return wide;
    if (length < full.size()) {
      full.resize(length);
      return with_extended_prefix(std::move(full));
    }
    full.resize(length);
  }
}

// The form file_identity opens: any absolute path prefixed, nothing else
// changed.
std::wstring identity_path(const std::string& path) {
  std::wstring wide = to_wide(path);
  if (!is_absolute_path(path)) return wide;
  return with_extended_prefix(std::move(wide));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() { close(); }
  void close() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

FileTime file_time(const FILETIME& time) { return FileTime{time.dwLowDateTime, time.dwHighDateTime}; }

uint64_t join_halves(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

LinkMetadata metadata_of(const WIN32_FIND_DATAW& found) {
  LinkMetadata metadata;
  metadata.attributes = found.dwFileAttributes;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) metadata.reparse_tag = found.dwReserved0;
  metadata.length = join_halves(found.nFileSizeHigh, found.nFileSizeLow);
  metadata.last_write = file_time(found.ftLastWriteTime);
  return metadata;
}

bool is_dot_or_dot_dot(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

enum class Links { follow, describe };

class WindowsPlatform;

class WindowsListing : public DirectoryListing {
 public:
  WindowsListing(Platform& platform, Win32Calls& calls, std::string folder, HANDLE search,
                 const WIN32_FIND_DATAW& first)
      : platform_(platform), calls_(calls), folder_(std::move(folder)), search_(search), found_(first),
        have_found_(search != INVALID_HANDLE_VALUE) {}

  std::optional<OsResult<DirectoryEntry>> next() override {
    while (have_found_) {
      const WIN32_FIND_DATAW current = found_;
      have_found_ = calls_.find_next_file(search_.get(), &found_) != 0;
      if (!have_found_) {
        const DWORD failure = ::GetLastError();
        search_.close();
        if (failure != ERROR_NO_MORE_FILES) pending_error_ = failure;
      }
      if (is_dot_or_dot_dot(current.cFileName)) continue;
      return OsResult<DirectoryEntry>(describe(from_wide(current.cFileName)));
    }
    if (pending_error_ != 0) {
      const DWORD failure = std::exchange(pending_error_, 0);
      return OsResult<DirectoryEntry>(os_error(failure));
    }
    return std::nullopt;
  }

 private:
  // Each entry is measured on its own path, as the link metadata read does,
  // so that an entry's facts never depend on the listing's own record.
  DirectoryEntry describe(std::string name) {
    const std::string path = join_path(folder_, name);
    OsResult<LinkMetadata> metadata = platform_.link_metadata(path);
    if (!metadata) return DirectoryEntry{std::move(name), metadata.error(), metadata.error()};
    const bool plain_file = !(metadata->attributes & (kAttributeDirectory | kLinkAttributes));
    OsResult<FileIdentityInfo> identity =
        plain_file ? platform_.file_identity(path) : OsResult<FileIdentityInfo>(FileIdentityInfo{});
    return DirectoryEntry{std::move(name), std::move(metadata), std::move(identity)};
  }

  Platform& platform_;
  Win32Calls& calls_;
  std::string folder_;
  FindHandle search_;
  WIN32_FIND_DATAW found_;
  bool have_found_;
  DWORD pending_error_ = 0;
};

// What an open handle describes: its attributes, length and time, and the
// reparse tag where it is a reparse point.
OsResult<LinkMetadata> metadata_of_handle(Win32Calls& calls, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!calls.get_file_information(file, &information)) return os_error(::GetLastError());
  LinkMetadata metadata;
  metadata.attributes = information.dwFileAttributes;
  metadata.length = join_halves(information.nFileSizeHigh, information.nFileSizeLow);
  metadata.last_write = file_time(information.ftLastWriteTime);
  if (metadata.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!calls.get_file_information_ex(file, FileAttributeTagInfo, &tag, sizeof tag)) {
      return os_error(::GetLastError());
    }
    metadata.reparse_tag = tag.ReparseTag;
  }
  return metadata;
}

// What a write to a file moves, as its handle tells it.
struct Written {
  LONGLONG length = 0;
  LONGLONG last_write = 0;
  LONGLONG changed = 0;
  friend bool operator==(const Written&, const Written&) = default;
};

OsResult<Written> written_of_handle(Win32Calls& calls, HANDLE file) {
  FILE_BASIC_INFO basic{};
  if (!calls.get_file_information_ex(file, FileBasicInfo, &basic, sizeof basic)) return os_error(::GetLastError());
  FILE_STANDARD_INFO standard{};
  if (!calls.get_file_information_ex(file, FileStandardInfo, &standard, sizeof standard)) {
    return os_error(::GetLastError());
  }
  return Written{standard.EndOfFile.QuadPart, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
}

class WindowsOpenFile : public OpenFile {
 public:
  WindowsOpenFile(Win32Calls& calls, HANDLE file) : calls_(calls), file_(file) {}

  // Reads what unchanged_since_open compares with; right after the open.
  OsResult<void> note_opened() {
    OsResult<Written> written = written_of_handle(calls_, file_.get());
    if (!written) return written.error();
    opened_ = *written;
    return {};
  }

  OsResult<LinkMetadata> metadata() override {
    return metadata_of_handle(calls_, file_.get());
  }

  OsResult<FileIdentity> identity() override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!calls_.get_file_information(file_.get(), &information)) return os_error(::GetLastError());
    return FileIdentity{information.dwVolumeSerialNumber,
                        join_halves(information.nFileIndexHigh, information.nFileIndexLow)};
  }

  // A file whose deletion is pending keeps its name until the last handle
  // closes, and is gone then.
  OsResult<bool> still_linked() override {
    FILE_STANDARD_INFO standard{};
    if (!calls_.get_file_information_ex(file_.get(), FileStandardInfo, &standard, sizeof standard)) {
      return os_error(::GetLastError());
    }
    return !standard.DeletePending && standard.NumberOfLinks > 0;
  }

  OsResult<bool> unchanged_since_open() override {
    OsResult<Written> now = written_of_handle(calls_, file_.get());
    if (!now) return now.error();
    return *now == opened_;
  }

  OsResult<size_t> read(char* buffer, size_t size) override {
    const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(file_.get(), buffer, asked, &got, nullptr)) return os_error(::GetLastError());
    return static_cast<size_t>(got);
  }

 private:
  Win32Calls& calls_;
  Handle file_;
  Written opened_;
};

std::wstring shortened(std::wstring canonical);

// Every name a plain name that the ordinary form spells the same way: the
// extended-length prefix may then be dropped without changing the place.
bool is_plain_name(std::wstring_view name) {
  if (name.empty() || name.size() > 255 || name == L"." || name == L"..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (c < 0x20 || std::wcschr(L"\"*/:<>?\\|", c) != nullptr) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  if (name.back() == L' ' || name.back() == L'.') return false;
  std::wstring_view stem = name;
  if (const size_t dot = name.rfind(L'.'); dot != std::wstring_view::npos && dot != 0) stem = name.substr(0, dot);
  while (!stem.empty() && (stem.back() == L'.' || stem.back() == L' ')) stem.remove_suffix(1);
  std::wstring upper;
  for (wchar_t c : stem) upper += (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  static constexpr const wchar_t* kReserved[] = {L"AUX", L"NUL", L"PRN", L"CON"};
  for (const wchar_t* reserved : kReserved) {
    if (upper == reserved) return false;
  }
  if (upper.size() == 4 && (begins_with(upper, L"COM") || begins_with(upper, L"LPT")) && upper[3] >= L'1' &&
      upper[3] <= L'9') {
    return false;
  }
  return true;
}

}  // namespace

std::string shortened_path(const std::string& canonical) { return from_wide(shortened(to_wide(canonical))); }

namespace {

std::wstring shortened(std::wstring canonical) {
  if (canonical.size() > kShortPathMaxUnits || canonical.size() < 7 || !begins_with(canonical, L"\\\\?\\")) {
    return canonical;
  }
  const wchar_t letter = canonical[4];
  const bool drive = ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) &&
                     canonical[5] == L':' && canonical[6] == L'\\';
  if (!drive) return canonical;
  const std::wstring_view rest = std::wstring_view(canonical).substr(7);
  if (!rest.empty()) {
    // An empty name (a doubled or trailing separator) is not plain either.
    size_t start = 0;
    while (true) {
      const size_t end = rest.find(L'\\', start);
      if (!is_plain_name(rest.substr(start, end == std::wstring_view::npos ? end : end - start))) return canonical;
      if (end == std::wstring_view::npos) break;
      start = end + 1;
    }
  }
  return canonical.substr(4);
}

class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

template <typename T>
struct ComRelease {
  void operator()(T* object) const { object->Release(); }
};
template <typename T>
using ComPointer = std::unique_ptr<T, ComRelease<T>>;

class WindowsPlatform : public Platform {
 public:
  explicit WindowsPlatform(Win32Calls& calls) : calls_(calls) {}

  OsResult<LinkMetadata> link_metadata(const std::string& path) override {
    return read_metadata(path, Links::describe);
  }

  OsResult<LinkMetadata> metadata(const std::string& path) override { return read_metadata(path, Links::follow); }

  OsResult<FileIdentityInfo> file_identity(const std::string& path) override {
    const std::wstring wide = identity_path(path);
    Handle file(calls_.create_file(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!file.valid()) return identity_error(::GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    const bool have_information = calls_.get_file_information(file.get(), &information) != 0;
    const DWORD information_error = have_information ? 0 : ::GetLastError();
    FILE_STANDARD_INFO standard{};
    const bool have_standard =
        calls_.get_file_information_ex(file.get(), FileStandardInfo, &standard, sizeof standard) != 0;
    const DWORD standard_error = have_standard ? 0 : ::GetLastError();
    if (!have_information) return identity_error(information_error);
    if (!have_standard) return identity_error(standard_error);
    return FileIdentityInfo{
        FileIdentity{information.dwVolumeSerialNumber,
                     join_halves(information.nFileIndexHigh, information.nFileIndexLow)},
        standard.AllocationSize.QuadPart > 0 ? static_cast<uint64_t>(standard.AllocationSize.QuadPart) : 0,
        information.nNumberOfLinks};
  }

  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    const std::wstring wide = system_path(path);
    // Read sharing alone: while the file is open nobody may write, move or
    // delete it. No backup semantics, so a folder cannot be opened.
    HANDLE opened = calls_.create_file(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT);
    if (opened == INVALID_HANDLE_VALUE) return os_error(::GetLastError());
    auto file = std::make_unique<WindowsOpenFile>(calls_, opened);
    // A device or pipe behind the path is never read.
    if (::GetFileType(opened) != FILE_TYPE_DISK) return os_error(ERROR_NOT_SUPPORTED);
    if (OsResult<void> noted = file->note_opened(); !noted) return noted.error();
    return std::unique_ptr<OpenFile>(std::move(file));
  }

  // Windows offers no single open that refuses a link on every level of a
  // path: the caller's check_location examines them, level by level.
  std::unique_ptr<OpenFile> open_file_without_links(const std::string&) override { return nullptr; }

  OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
    std::wstring pattern = system_path(path);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW first{};
    HANDLE search = calls_.find_first_file(pattern.c_str(), &first);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD failure = ::GetLastError();
      if (failure != ERROR_FILE_NOT_FOUND) return os_error(failure);
    }
    return std::unique_ptr<DirectoryListing>(
        std::make_unique<WindowsListing>(*this, calls_, path, search, first));
  }

  // The exact way costs one metadata read per level; Windows offers no
  // single call that refuses a link anywhere on a path.
  std::unique_ptr<DirectoryListing> list_directory_without_links(const std::string&) override { return nullptr; }

  OsResult<std::string> canonical_path(const std::string& path) override {
    const std::wstring wide = system_path(path);
    Handle place(calls_.create_file(wide.c_str(), 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!place.valid()) return os_error(::GetLastError());
    std::wstring final_path(MAX_PATH, L'\0');
    while (true) {
      const DWORD length = ::GetFinalPathNameByHandleW(place.get(), final_path.data(),
                                                       static_cast<DWORD>(final_path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      // Wine answers a short buffer with ERROR_MORE_DATA instead of the
      // length it needs.
      if (length == 0 && ::GetLastError() == ERROR_MORE_DATA && final_path.size() < kMaxPathUnits) {
        final_path.resize(final_path.size() * 2);
        continue;
      }
      if (length == 0) return os_error(::GetLastError());
      if (length < final_path.size()) {
        final_path.resize(length);
        break;
      }
      final_path.resize(length);
    }
    return from_wide(shortened(std::move(final_path)));
  }

  std::optional<VolumeSpace> volume_space(const std::string& path) override {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(to_wide(path).c_str(), &available, &total, &free)) return std::nullopt;
    return VolumeSpace{total.QuadPart, free.QuadPart};
  }

  // The drive letters in order, each with its kind: only fixed and
  // removable drives name a device of their own.
  std::vector<MountedFileSystem> mounted_file_systems() override {
    std::vector<MountedFileSystem> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int index = 0; index < 26; ++index) {
      if (!(mask & (1u << index))) continue;
      const std::string letter(1, static_cast<char>('A' + index));
      MountedFileSystem drive;
      drive.mount_point = letter + ":\\";
      drive.source = letter + ":";
      switch (::GetDriveTypeW(to_wide(drive.mount_point).c_str())) {
        case DRIVE_REMOVABLE: drive.type = "removable"; drive.block_device = index; break;
        case DRIVE_FIXED: drive.type = "fixed"; drive.block_device = index; break;
        case DRIVE_REMOTE: drive.type = "remote"; drive.network = true; break;
        case DRIVE_CDROM: drive.type = "cdrom"; break;
        case DRIVE_RAMDISK: drive.type = "ramdisk"; drive.pseudo = true; break;
        default: drive.type = "unknown"; break;
      }
      drives.push_back(std::move(drive));
    }
    return drives;
  }

  // The processors of this process's affinity mask (one processor group,
  // as a process that sets no group affinity runs in).
  unsigned processor_count() override {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
      return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
    }
    const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? static_cast<unsigned>(active) : 1;
  }

  std::optional<std::string> environment_variable(const std::string& name) override {
    const std::wstring wide_name = to_wide(name);
    std::wstring value(64, L'\0');
    while (true) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (length == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (length < value.size()) {
        value.resize(length);
        return from_wide(value);
      }
      value.resize(length);
    }
  }

  OsResult<std::string> read_small_file(const std::string& path, std::size_t max_bytes) override {
    const std::wstring wide = system_path(path);
    Handle file(calls_.create_file(wide.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
    if (!file.valid()) return os_error(::GetLastError());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return os_error(ERROR_INVALID_PARAMETER);
    std::string contents;
    char buffer[4096];
    while (true) {
      DWORD got = 0;
      if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return os_error(::GetLastError());
      if (got == 0) return contents;
      if (contents.size() + got > max_bytes) return os_error(ERROR_FILE_TOO_LARGE);
      contents.append(buffer, got);
    }
  }

  Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) override {
    std::unique_ptr<std::function<void()>> owned;
    try {
      owned = std::make_unique<std::function<void()>>(std::move(body));
    } catch (const std::bad_alloc&) {
      return Error{io_error_text(ERROR_NOT_ENOUGH_MEMORY)};
    }
    // The size is reserved, not committed: the thread commits what it uses.
    HANDLE thread = ::CreateThread(
        nullptr, stack_bytes,
        [](void* argument) -> DWORD {
          std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
          (*run)();
          return 0;
        },
        owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return Error{io_error_text(::GetLastError())};
    owned.release();
    ::CloseHandle(thread);
    return {};
  }

  // A new thread starts at normal priority whatever its starter's.
  void run_this_thread_in_background() override {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  }

  // Below the Windows folder, compared as lower-cased text: WINDIR names it
  // however the system spells it.
  bool is_system_path(const std::string& path) override {
    const std::optional<std::string> windows = environment_variable("WINDIR");
    if (!windows) return false;
    std::string lowered_path, lowered_windows;
    full_lower_case(display_form(path), lowered_path);
    full_lower_case(display_form(*windows), lowered_windows);
    lowered_windows += '\\';
    return lowered_path.starts_with(lowered_windows);
  }

  // Below a $Recycle.Bin folder of any drive, in any letter case.
  bool is_in_trash(const std::string& path) override {
    std::string_view rest = path;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of("\\/"), rest.size());
      std::string name(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (name == "$recycle.bin" && !rest.empty()) return true;
    }
    return false;
  }

  // The shell's file operation takes a path, not a folder handle: the last
  // check reads the entry by its path right before the operation starts.
  Result<void> move_to_trash(const std::string& path, const TrashCheck& last_check) override {
    OsResult<LinkMetadata> now = link_metadata(path);
    if (!now) return Error{now.error().message};
    OsResult<FileIdentityInfo> identity = file_identity(path);
    if (!identity) return Error{identity.error().message};
    if (Result<void> checked = last_check(*now, identity->identity); !checked) return checked;
    ComApartment apartment;
    if (FAILED(apartment.result())) return Error{com_error_text(apartment.result())};
    IFileOperation* created = nullptr;
    HRESULT result = calls_.create_file_operation(&created);
    if (FAILED(result)) return Error{com_error_text(result)};
    if (created == nullptr) return Error{system_error_text(0)};
    ComPointer<IFileOperation> operation(created);
    if (result = operation->SetOperationFlags(kRecycleFlags); FAILED(result)) return Error{com_error_text(result)};
    IShellItem* parsed = nullptr;
    result = ::SHCreateItemFromParsingName(to_wide(path).c_str(), nullptr, IID_PPV_ARGS(&parsed));
    if (FAILED(result)) return Error{com_error_text(result)};
    ComPointer<IShellItem> item(parsed);
    if (result = operation->DeleteItem(item.get(), nullptr); FAILED(result)) return Error{com_error_text(result)};
    if (result = operation->PerformOperations(); FAILED(result)) return Error{com_error_text(result)};
    BOOL aborted = FALSE;
    if (result = operation->GetAnyOperationsAborted(&aborted); FAILED(result)) return Error{com_error_text(result)};
    // The shell answers for the path, not for the file: the file is still
    // in place when the path, its last level read without following a
    // link, still names the checked file. Another file there by now (its
    // folder swapped for a junction) does not undo the move.
    if (aborted) return Error{std::string(kNotRecycled)};
    if (OsResult<FileIdentityInfo> now = file_identity(path); now && now->identity == identity->identity) {
      return Error{std::string(kNotRecycled)};
    }
    return {};
  }

  Result<void> reveal_in_file_manager(const std::string& path) override {
    ComApartment apartment;
    if (FAILED(apartment.result())) return Error{com_error_text(apartment.result())};
    PIDLIST_ABSOLUTE items = nullptr;
    HRESULT result = calls_.parse_display_name(to_wide(path).c_str(), &items);
    if (FAILED(result)) return Error{com_error_text(result)};
    result = calls_.open_folder_and_select(items);
    ::CoTaskMemFree(items);
    if (FAILED(result)) return Error{com_error_text(result)};
    return {};
  }

  Result<void> open_trash() override {
    if (const DWORD failure = calls_.start_program(L"explorer.exe shell:RecycleBinFolder"); failure != 0) {
      return Error{io_error_text(failure)};
    }
    return {};
  }

 private:
  // file_identity reports the system error text of the failed call.
  static OsError identity_error(DWORD code) { return OsError{system_error_text(code), error_kind(code)}; }

  OsResult<LinkMetadata> read_metadata(const std::string& path, Links links) {
    const std::wstring wide = system_path(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::describe ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle file(calls_.create_file(wide.c_str(), 0, kShareAll, OPEN_EXISTING, flags));
    if (!file.valid()) {
      const DWORD failure = ::GetLastError();
      // A target that cannot be reached at all: the link itself is what
      // there is to describe.
      if (links == Links::follow && failure == ERROR_CANT_ACCESS_FILE) return read_metadata(path, Links::describe);
      if (failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION) {
        // The folder's own record of the entry needs no open of it.
        WIN32_FIND_DATAW found{};
        FindHandle search(calls_.find_first_file(wide.c_str(), &found));
        if (search.get() != INVALID_HANDLE_VALUE) {
          LinkMetadata metadata = metadata_of(found);
          if (!(links == Links::follow && is_link(metadata))) return metadata;
        }
      }
      return os_error(failure);
    }
    return metadata_of_handle(calls_, file.get());
  }

  static bool is_link(const LinkMetadata& metadata) {
    return (metadata.attributes & kAttributeReparsePoint) && (metadata.reparse_tag & kReparseTagNameSurrogate);
  }

  Win32Calls& calls_;
};

}  // namespace

std::unique_ptr<Platform> make_windows_platform(Win32Calls& calls) {
  return std::make_unique<WindowsPlatform>(calls);
}

Platform& default_platform() {
  static Win32Calls calls;
  static WindowsPlatform platform(calls);
  return platform;
}

// Windows sets no limit of handles that a walk could reach.
void adapt_to_process_limits() {}

}  // namespace heathmoor
