#include <windows.h>

#include <stdexcept>

#include "platform/paths.h"
#include "platform/wide_text.h"
#include "testing/system.h"

namespace heathmoor::testing {
namespace {

// The extended-length form, which takes a path of any length.
std::wstring extended(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (wide.starts_with(L"\\\\?\\")) return wide;
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

void remove_below(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(path.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // A link or junction is removed itself, never entered.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      remove_below(path);
      ::RemoveDirectoryW(path.c_str());
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryW(path.c_str());
    } else {
      ::DeleteFileW(path.c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace

std::filesystem::path fs_path(const std::string& native) { return std::filesystem::path(to_wide(native)); }
std::string from_fs_path(const std::filesystem::path& path) { return from_wide(path.native()); }

// Windows has no second user to drop to in a test: work runs here, as it
// does on Linux when the tests do not run as root.
std::string run_unprivileged(const std::function<std::string()>& work) { return work(); }

std::string make_deep_folders(const std::string& base, const std::string& name, int depth,
                              const std::string& contents) {
  std::string path = base;
  for (int level = 0; level < depth; ++level) {
    path = join_path(path, name);
    if (!::CreateDirectoryW(extended(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("cannot create deep folders below " + base);
    }
  }
  HANDLE file = ::CreateFileW(extended(join_path(path, "leaf.txt")).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
                  written == contents.size();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write the deep file");
  return path;
}

void remove_tree(const std::string& path) {
  const std::wstring folder = extended(path);
  remove_below(folder);
  ::RemoveDirectoryW(folder.c_str());
}

void make_fifo(const std::string& path) {
  throw std::runtime_error("Windows has no FIFO to create at " + path);
}

// Windows mounts no file system on a folder from a test.
bool mount_tmpfs(const std::string&) { return false; }
void unmount(const std::string&) {}

}  // namespace heathmoor::testing
