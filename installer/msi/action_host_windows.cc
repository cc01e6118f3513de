// The action's calls answered by the installer session and Windows itself.
#include <windows.h>
// clang-format off: msiquery.h needs msi.h's types first.
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "action_host.h"

namespace {

// The report's name, as the tool writes it.
constexpr wchar_t kReportFileName[] = L"OrvInstallerCollidingProcesses.txt";
// The tool takes well under a second; one that hangs must not hang the
// installer with it.
constexpr DWORD kToolTimeoutMs = 120 * 1000;
// Reports are a few names long; anything near this is not the tool's.
constexpr LONGLONG kLargestReport = 16 * 1024 * 1024;

// wchar_t is 16 bits on Windows, so the units carry over one for one.
std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

std::u16string Utf16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

// Closes an installer handle when it goes out of scope.
class MsiHandleCloser {
 public:
  MsiHandleCloser() = default;
  MsiHandleCloser(const MsiHandleCloser&) = delete;
  MsiHandleCloser& operator=(const MsiHandleCloser&) = delete;
  ~MsiHandleCloser() {
    if (handle_ != 0) MsiCloseHandle(handle_);
  }
  MSIHANDLE* out() { return &handle_; }
  MSIHANDLE get() const { return handle_; }

 private:
  MSIHANDLE handle_ = 0;
};

// Closes a kernel handle when it goes out of scope.
class HandleCloser {
 public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  ~HandleCloser() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool TemporaryDirectory(std::wstring& directory) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return false;
  directory.assign(buffer, length);
  return true;
}

bool FileIsAbsent(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::u16string GetSessionProperty(SessionHandle session,
                                  const std::u16string& name) {
  const std::wstring wide_name = Wide(name);
  std::vector<wchar_t> buffer(64);
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const UINT result =
        MsiGetPropertyW(session, wide_name.c_str(), buffer.data(), &length);
    if (result == ERROR_SUCCESS)
      return Utf16(std::wstring(buffer.data(), length));
    if (result != ERROR_MORE_DATA) return std::u16string();
    buffer.resize(length + 1);
  }
}

bool SetSessionProperty(SessionHandle session, const std::u16string& name,
                        const std::u16string& value) {
  return MsiSetPropertyW(session, Wide(name).c_str(), Wide(value).c_str()) ==
         ERROR_SUCCESS;
}

void LogToSession(SessionHandle session, const std::u16string& text) {
  MsiHandleCloser record;
  *record.out() = MsiCreateRecord(1);
  if (record.get() == 0) return;
  // The text goes in as a field, never as the template: a name holding
  // "[...]" must not be formatted as a property reference.
  MsiRecordSetStringW(record.get(), 0, L"[1]");
  MsiRecordSetStringW(record.get(), 1, Wide(text).c_str());
  MsiProcessMessage(session, INSTALLMESSAGE_INFO, record.get());
}

bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes) {
  bytes.clear();
  MsiHandleCloser database, view, parameters, row;
  *database.out() = MsiGetActiveDatabase(session);
  if (database.get() == 0) return false;
  if (MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `Data` FROM `Binary` WHERE `Name` = ?",
                           view.out()) != ERROR_SUCCESS) {
    return false;
  }
  // The row's name is a parameter, never part of the query's text.
  *parameters.out() = MsiCreateRecord(1);
  if (parameters.get() == 0 ||
      MsiRecordSetStringW(parameters.get(), 1, Wide(name).c_str()) !=
          ERROR_SUCCESS ||
      MsiViewExecute(view.get(), parameters.get()) != ERROR_SUCCESS ||
      MsiViewFetch(view.get(), row.out()) != ERROR_SUCCESS) {
    return false;
  }
  char chunk[64 * 1024];
  for (;;) {
    DWORD length = sizeof chunk;
    if (MsiRecordReadStream(row.get(), 1, chunk, &length) != ERROR_SUCCESS) {
      bytes.clear();
      return false;
    }
    if (length == 0) break;
    bytes.append(chunk, length);
  }
  MsiViewClose(view.get());
  return true;
}

bool GetReportPath(std::u16string& path) {
  std::wstring directory;
  if (!TemporaryDirectory(directory)) return false;
  path = Utf16(directory + kReportFileName);
  return true;
}

bool RemoveFileIfPresent(const std::u16string& path) {
  const std::wstring wide = Wide(path);
  DeleteFileW(wide.c_str());
  // A file still open elsewhere with delete sharing lingers until closed:
  // it is there until it is gone, whatever DeleteFileW said.
  return FileIsAbsent(wide);
}

bool WriteTemporaryProgram(const std::string& bytes, std::u16string& path) {
  std::wstring directory;
  if (!TemporaryDirectory(directory)) return false;
  // GetTempFileNameW creates the file, so the name is ours alone.
  wchar_t name[MAX_PATH];
  if (GetTempFileNameW(directory.c_str(), L"spr", 0, name) == 0) return false;
  bool written = false;
  {
    HandleCloser file(CreateFileW(name, GENERIC_WRITE, 0, nullptr,
                                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    written = file.valid() && WriteAll(file.get(), bytes);
  }
  if (!written) {
    DeleteFileW(name);
    return false;
  }
  path = Utf16(name);
  return true;
}

bool RunHidden(const std::u16string& program, std::uint32_t& exit_code) {
  const std::wstring application = Wide(program);
  // The path is quoted so that a directory with spaces is not split; the
  // application name is given too, so nothing is searched for.
  std::wstring command_line = L"\"" + application + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application.c_str(), &command_line[0], nullptr, nullptr,
                      FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  HandleCloser thread(process.hThread);
  HandleCloser child(process.hProcess);
  if (WaitForSingleObject(child.get(), kToolTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(child.get(), 1);
    WaitForSingleObject(child.get(), INFINITE);
    return false;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(child.get(), &code)) return false;
  exit_code = code;
  return true;
}

bool ReadWholeFile(const std::u16string& path, std::string& bytes) {
  bytes.clear();
  HandleCloser file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kLargestReport) {
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), &bytes[done],
                  static_cast<DWORD>(bytes.size() - done), &got, nullptr) ||
        got == 0) {
      bytes.clear();
      return false;
    }
    done += got;
  }
  return true;
}
