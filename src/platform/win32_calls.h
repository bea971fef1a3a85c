#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

// The Win32 and shell calls of the Windows platform that Wine cannot carry
// out as Windows does: it makes no symbolic links or junctions (reparse tags
// read 0), and its IFileOperation is a stub. Every such call goes through
// this class, so that a test can stand in for one of them and show how the
// layer above answers a link, a placeholder or a recycle. The defaults call
// the system. Thread-safe.
namespace heathmoor {

class Win32Calls {
 public:
  virtual ~Win32Calls() = default;

  virtual HANDLE create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  }
  virtual BOOL get_file_information(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    return ::GetFileInformationByHandle(file, information);
  }
  virtual BOOL get_file_information_ex(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* out, DWORD size) {
    return ::GetFileInformationByHandleEx(file, kind, out, size);
  }
  virtual HANDLE find_first_file(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
    return ::FindFirstFileExW(pattern, FindExInfoBasic, found, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  }
  virtual BOOL find_next_file(HANDLE search, WIN32_FIND_DATAW* found) { return ::FindNextFileW(search, found); }

  // The shell's file operation object, as CoCreateInstance makes it.
  virtual HRESULT create_file_operation(IFileOperation** operation) {
    return ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(operation));
  }
  virtual HRESULT parse_display_name(const wchar_t* path, PIDLIST_ABSOLUTE* items) {
    return ::SHParseDisplayName(path, nullptr, items, 0, nullptr);
  }
  // Explorer's window on the folder that holds items, with them selected.
  virtual HRESULT open_folder_and_select(PIDLIST_ABSOLUTE items) {
    return ::SHOpenFolderAndSelectItems(items, 0, nullptr, 0);
  }
  // Starts the command line's program, found by the system's program search,
  // with the standard handles inherited, without waiting for it. 0 once it
  // runs, else the error code of the failed start.
  virtual DWORD start_program(const wchar_t* command_line) {
    std::wstring writable(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
      return ::GetLastError();
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
  }
};

}  // namespace heathmoor
