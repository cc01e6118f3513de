// The action's calls answered by the installer session and Windows itself.
#include <windows.h>
// clang-format off: msiquery.h needs msi.h's types first; the others
// need windows.h's.
#include <msi.h>
#include <msiquery.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "action_host.h"
#include "child_environment.h"

namespace {

// Reports are a few names long; anything near this is not the tool's.
constexpr LONGLONG kLargestReport = 16 * 1024 * 1024;

// wchar_t is 16 bits on Windows, so the units carry over one for one.
std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

std::u16string Utf16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

HANDLE AsHandle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }

HostHandle AsHostHandle(HANDLE handle) {
  return reinterpret_cast<HostHandle>(handle);
}

bool Valid(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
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

// Closes a kernel handle when it goes out of scope, unless released.
class HandleCloser {
 public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  ~HandleCloser() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return Valid(handle_); }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Frees what LocalAlloc gave when it goes out of scope.
class LocalFreer {
 public:
  LocalFreer() = default;
  LocalFreer(const LocalFreer&) = delete;
  LocalFreer& operator=(const LocalFreer&) = delete;
  ~LocalFreer() {
    if (memory_ != nullptr) LocalFree(memory_);
  }
  void** out() { return &memory_; }
  void* get() const { return memory_; }

 private:
  void* memory_ = nullptr;
};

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

// Reads the open file from its start to its end, at most LIMIT bytes.
bool ReadAll(HANDLE file, LONGLONG limit, std::string& bytes) {
  bytes.clear();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart > limit) return false;
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file, &bytes[done], static_cast<DWORD>(bytes.size() - done),
                  &got, nullptr) ||
        got == 0) {
      bytes.clear();
      return false;
    }
    done += got;
  }
  // Nothing beyond the size it had when asked.
  char extra;
  DWORD got = 0;
  return ReadFile(file, &extra, 1, &got, nullptr) && got == 0;
}

// A file on disk, not a link of any kind: one name, no reparse point.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         info.nNumberOfLinks == 1;
}

// The token the action acts with: the thread's when impersonating.
HANDLE OpenActionToken() {
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    return token;
  }
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return token;
  return nullptr;
}

// Field FIELD of RECORD as text.
bool RecordString(MSIHANDLE record, UINT field, std::u16string& value) {
  std::vector<wchar_t> buffer(64);
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const UINT result =
        MsiRecordGetStringW(record, field, buffer.data(), &length);
    if (result == ERROR_SUCCESS) {
      value = Utf16(std::wstring(buffer.data(), length));
      return true;
    }
    if (result != ERROR_MORE_DATA) return false;
    buffer.resize(length + 1);
  }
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

bool ReadPackageProperty(SessionHandle session, const std::u16string& name,
                         std::u16string& value) {
  value.clear();
  MsiHandleCloser database, view, parameters, row;
  *database.out() = MsiGetActiveDatabase(session);
  if (database.get() == 0) return false;
  if (MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `Value` FROM `Property` WHERE "
                           L"`Property` = ?",
                           view.out()) != ERROR_SUCCESS) {
    return false;
  }
  *parameters.out() = MsiCreateRecord(1);
  if (parameters.get() == 0 ||
      MsiRecordSetStringW(parameters.get(), 1, Wide(name).c_str()) !=
          ERROR_SUCCESS ||
      MsiViewExecute(view.get(), parameters.get()) != ERROR_SUCCESS) {
    return false;
  }
  const UINT fetched = MsiViewFetch(view.get(), row.out());
  if (fetched == ERROR_NO_MORE_ITEMS) return true;
  if (fetched != ERROR_SUCCESS) return false;
  return RecordString(row.get(), 1, value);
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

void ShowErrorToUser(SessionHandle session, const std::u16string& text) {
  MsiHandleCloser record;
  *record.out() = MsiCreateRecord(1);
  if (record.get() == 0) return;
  MsiRecordSetStringW(record.get(), 0, L"[1]");
  MsiRecordSetStringW(record.get(), 1, Wide(text).c_str());
  MsiProcessMessage(session,
                    static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK |
                                                MB_ICONWARNING),
                    record.get());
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

ConditionResult EvaluateSessionCondition(SessionHandle session,
                                         const std::u16string& condition) {
  switch (MsiEvaluateConditionW(session, Wide(condition).c_str())) {
    case MSICONDITION_TRUE:
      return ConditionResult::kTrue;
    case MSICONDITION_FALSE:
      return ConditionResult::kFalse;
    default:
      return ConditionResult::kError;
  }
}

bool ReadUpgradeRows(SessionHandle session, std::vector<UpgradeRow>& rows) {
  rows.clear();
  MsiHandleCloser database, view;
  *database.out() = MsiGetActiveDatabase(session);
  if (database.get() == 0) return false;
  switch (MsiDatabaseIsTablePersistentW(database.get(), L"Upgrade")) {
    case MSICONDITION_TRUE:
      break;
    case MSICONDITION_NONE:
      return true;
    default:
      return false;
  }
  if (MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `UpgradeCode`, `ActionProperty`, "
                           L"`Attributes` FROM `Upgrade`",
                           view.out()) != ERROR_SUCCESS ||
      MsiViewExecute(view.get(), 0) != ERROR_SUCCESS) {
    return false;
  }
  for (;;) {
    MsiHandleCloser row;
    const UINT fetched = MsiViewFetch(view.get(), row.out());
    if (fetched == ERROR_NO_MORE_ITEMS) return true;
    UpgradeRow upgrade;
    if (fetched != ERROR_SUCCESS ||
        !RecordString(row.get(), 1, upgrade.upgrade_code) ||
        !RecordString(row.get(), 2, upgrade.action_property)) {
      return false;
    }
    const int attributes = MsiRecordGetInteger(row.get(), 3);
    upgrade.attributes = static_cast<std::uint32_t>(attributes) ==
                                 static_cast<std::uint32_t>(MSI_NULL_INTEGER)
                             ? 0
                             : static_cast<std::uint32_t>(attributes);
    rows.push_back(upgrade);
  }
}

bool ListRelatedProducts(const std::u16string& upgrade_code,
                         std::vector<std::u16string>& product_codes) {
  product_codes.clear();
  const std::wstring code = Wide(upgrade_code);
  for (DWORD index = 0;; ++index) {
    wchar_t product[39] = {};
    const UINT result = MsiEnumRelatedProductsW(code.c_str(), 0, index, product);
    if (result == ERROR_NO_MORE_ITEMS) return true;
    if (result != ERROR_SUCCESS) return false;
    product_codes.push_back(Utf16(product));
  }
}

bool NativeMachineIsX64(bool& x64) {
  // IsWow64Process2 names the machine even under emulation (an x86 process
  // on ARM64); older systems have only GetNativeSystemInfo.
  using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto is_wow64_process2 =
      kernel == nullptr ? nullptr
                        : reinterpret_cast<IsWow64Process2Function>(
                              reinterpret_cast<void (*)()>(
                                  GetProcAddress(kernel, "IsWow64Process2")));
  USHORT process_machine = 0, native_machine = 0;
  if (is_wow64_process2 != nullptr &&
      is_wow64_process2(GetCurrentProcess(), &process_machine,
                        &native_machine)) {
    x64 = native_machine == IMAGE_FILE_MACHINE_AMD64;
    return true;
  }
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  x64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  return true;
}

bool TokenIsElevated(bool& elevated) {
  HandleCloser token(OpenActionToken());
  if (!token.valid()) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation,
                           sizeof elevation, &size)) {
    return false;
  }
  elevated = elevation.TokenIsElevated != 0;
  return true;
}

bool GetTemporaryDirectory(std::u16string& directory) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return false;
  directory = Utf16(std::wstring(buffer, length));
  return true;
}

bool RandomHexDigits(std::u16string& digits) {
  unsigned char bytes[16];
  if (!RtlGenRandom(bytes, sizeof bytes)) return false;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  digits.clear();
  for (const unsigned char value : bytes) {
    digits.push_back(kHex[value >> 4]);
    digits.push_back(kHex[value & 0x0F]);
  }
  return true;
}

DirectoryOutcome CreatePrivateDirectory(const std::u16string& path,
                                        const std::u16string& sddl,
                                        HostHandle& held) {
  held = 0;
  LocalFreer descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          Wide(sddl).c_str(), SDDL_REVISION_1,
          reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.out()), nullptr)) {
    return DirectoryOutcome::kFailed;
  }
  // What CreateDirectoryW does, but the handle comes from the very call that
  // makes the directory: there is no moment in which it could be renamed
  // away and another put at its name before it is held.
  const std::wstring wide = Wide(path);
  const std::wstring nt_path = wide.compare(0, 2, L"\\\\") == 0
                                   ? L"\\??\\UNC\\" + wide.substr(2)
                                   : L"\\??\\" + wide;
  UNICODE_STRING name;
  name.Buffer = const_cast<wchar_t*>(nt_path.c_str());
  name.Length = static_cast<USHORT>(nt_path.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr,
                             descriptor.get());
  IO_STATUS_BLOCK status_block;
  HANDLE directory = nullptr;
  // Reading access makes the sharing count: without FILE_SHARE_DELETE no
  // one can open the directory to rename or delete it while this is held.
  constexpr ULONG kFileCreate = 0x00000002;
  constexpr ULONG kFileDirectoryFile = 0x00000001;
  constexpr ULONG kFileSynchronousIoNonAlert = 0x00000020;
  constexpr ULONG kFileOpenForBackupIntent = 0x00004000;
  constexpr NTSTATUS kStatusObjectNameCollision =
      static_cast<NTSTATUS>(0xC0000035);
  const NTSTATUS status = NtCreateFile(
      &directory, GENERIC_READ | SYNCHRONIZE, &object, &status_block, nullptr,
      FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, kFileCreate,
      kFileDirectoryFile | kFileSynchronousIoNonAlert |
          kFileOpenForBackupIntent,
      nullptr, 0);
  if (status == kStatusObjectNameCollision) return DirectoryOutcome::kNameTaken;
  if (status < 0 || !Valid(directory)) return DirectoryOutcome::kFailed;
  held = AsHostHandle(directory);
  return DirectoryOutcome::kCreated;
}

bool WriteHeldCopy(const std::u16string& path, const std::string& bytes,
                   HostHandle& held) {
  held = 0;
  const std::wstring wide = Wide(path);
  {
    HandleCloser file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !WriteAll(file.get(), bytes)) return false;
  }
  // Reading access sharing reading only: no one may write, rename or delete
  // the file from now on, and starting it (which reads) still works. Between
  // the two opens someone could have changed it, so what is held is read
  // back and compared.
  // Delete access lets the check remove this very file when done, with no
  // moment in which it is let go first; starting the program still works,
  // since Windows opens an image sharing deletion.
  HandleCloser file(CreateFileW(wide.c_str(), GENERIC_READ | DELETE,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  std::string held_bytes;
  if (!file.valid() || !IsPlainFile(file.get()) ||
      !ReadAll(file.get(), static_cast<LONGLONG>(bytes.size()), held_bytes) ||
      held_bytes != bytes) {
    return false;
  }
  held = AsHostHandle(file.release());
  return true;
}

bool StartInJob(const std::u16string& program, const std::u16string& directory,
                HostHandle& job_out, HostHandle& process_out) {
  job_out = 0;
  process_out = 0;
  std::u16string block;
  {
    wchar_t* strings = GetEnvironmentStringsW();
    if (strings == nullptr) return false;
    const wchar_t* end = strings;
    while (*end != L'\0') end += wcslen(end) + 1;
    block = Utf16(std::wstring(static_cast<const wchar_t*>(strings), end));
    FreeEnvironmentStringsW(strings);
  }
  std::wstring environment = Wide(EnvironmentWithTemp(block, directory));

  HandleCloser job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                               &limits, sizeof limits)) {
    return false;
  }
  const std::wstring application = Wide(program);
  // The path is quoted so that a directory with spaces is not split; the
  // application name is given too, so nothing is searched for.
  std::wstring command_line = L"\"" + application + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(
          application.c_str(), &command_line[0], nullptr, nullptr, FALSE,
          CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
          &environment[0], nullptr, &startup, &started)) {
    return false;
  }
  HandleCloser thread(started.hThread);
  HandleCloser process(started.hProcess);
  // In the job before it runs a single instruction, so nothing it starts
  // escapes.
  if (!AssignProcessToJobObject(job.get(), process.get()) ||
      ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return false;
  }
  job_out = AsHostHandle(job.release());
  process_out = AsHostHandle(process.release());
  return true;
}

WaitOutcome WaitForExit(HostHandle process, std::uint32_t timeout_ms,
                        std::uint32_t& exit_code) {
  switch (WaitForSingleObject(AsHandle(process), timeout_ms)) {
    case WAIT_OBJECT_0:
      break;
    case WAIT_TIMEOUT:
      return WaitOutcome::kTimedOut;
    default:
      return WaitOutcome::kFailed;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(AsHandle(process), &code)) {
    return WaitOutcome::kFailed;
  }
  exit_code = code;
  return WaitOutcome::kExited;
}

void EndJob(HostHandle job) { TerminateJobObject(AsHandle(job), 1); }

ReadOutcome ReadPlainFile(const std::u16string& path, std::string& bytes) {
  bytes.clear();
  HandleCloser file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? ReadOutcome::kMissing
               : ReadOutcome::kFailed;
  }
  if (!IsPlainFile(file.get())) return ReadOutcome::kNotPlain;
  return ReadAll(file.get(), kLargestReport, bytes) ? ReadOutcome::kRead
                                                    : ReadOutcome::kFailed;
}

bool DeleteHeldFile(HostHandle file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(AsHandle(file), FileDispositionInfo,
                                    &disposition, sizeof disposition) != 0;
}

bool RemoveFileIfPresent(const std::u16string& path) {
  const std::wstring wide = Wide(path);
  DeleteFileW(wide.c_str());
  // A file still open elsewhere with delete sharing lingers until closed:
  // it is there until it is gone, whatever DeleteFileW said.
  return FileIsAbsent(wide);
}

bool RemoveDirectoryIfPresent(const std::u16string& path) {
  const std::wstring wide = Wide(path);
  // Whatever others put in meanwhile goes too; links are removed, never
  // followed, and nothing below a subdirectory is touched.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = wide + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(entry.c_str());
      } else {
        DeleteFileW(entry.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(wide.c_str());
  return FileIsAbsent(wide);
}

void CloseHostHandle(HostHandle handle) {
  if (Valid(AsHandle(handle))) CloseHandle(AsHandle(handle));
}

void PauseMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }
