// The check's host calls answered by Windows itself, each a thin forwarder.
#include <windows.h>
// clang-format off: these need windows.h's types first.
#include <aclapi.h>
#include <ntsecapi.h>
#include <restartmanager.h>
#include <sddl.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "check_host.h"
#include "device_path.h"

namespace setup_processes {
namespace {

// NtCreateFile's options and results, as ntifs.h names them.
constexpr ULONG kFileOpen = 0x00000001;
constexpr ULONG kFileCreate = 0x00000002;
constexpr ULONG kFileDirectoryFile = 0x00000001;
constexpr ULONG kFileSynchronousIoNonAlert = 0x00000020;
constexpr ULONG kFileNonDirectoryFile = 0x00000040;
constexpr ULONG kFileDeleteOnClose = 0x00001000;
constexpr ULONG kFileOpenReparsePoint = 0x00200000;
constexpr NTSTATUS kStatusObjectNameNotFound =
    static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusObjectNameCollision =
    static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusObjectPathNotFound =
    static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);
// PROC_THREAD_ATTRIBUTE_JOB_LIST, which the headers declare only for a
// Windows 10 target; older systems refuse it, and the tool is then put in
// its job after it is made.
constexpr DWORD_PTR kProcThreadAttributeJobList = 0x0002000D;
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr ULONG kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// wchar_t is 16 bits on Windows, so the units carry over one for one.
std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

std::u16string Utf16(const wchar_t* text, std::size_t length) {
  return std::u16string(text, text + length);
}

HANDLE AsHandle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }

HostHandle AsHostHandle(HANDLE handle) {
  return reinterpret_cast<HostHandle>(handle);
}

bool Valid(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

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

// NAME as NT names it inside ROOT, or, when ROOT is 0, the Win32 path NAME
// in NT's form, with the object's attributes pointing at them.
class ObjectName {
 public:
  ObjectName(HostHandle root, const std::u16string& name, void* descriptor)
      : path_(Wide(name)) {
    if (root == 0) {
      // "C:\" keeps its backslash; a directory's trailing one goes.
      if (path_.size() > 3 && path_.back() == L'\\') path_.pop_back();
      path_ = path_.compare(0, 2, L"\\\\") == 0
                  ? L"\\??\\UNC\\" + path_.substr(2)
                  : L"\\??\\" + path_;
    }
    name_.Buffer = &path_[0];
    name_.Length = static_cast<USHORT>(path_.size() * sizeof(wchar_t));
    name_.MaximumLength = name_.Length;
    InitializeObjectAttributes(&object_, &name_, OBJ_CASE_INSENSITIVE,
                               AsHandle(root), descriptor);
  }
  ObjectName(const ObjectName&) = delete;
  ObjectName& operator=(const ObjectName&) = delete;
  OBJECT_ATTRIBUTES* get() { return &object_; }

 private:
  std::wstring path_;
  UNICODE_STRING name_;
  OBJECT_ATTRIBUTES object_;
};

// NtCreateFile on NAME, relative to ROOT unless ROOT is 0 (then NAME is a
// Win32 path); the status, the handle in OPENED.
NTSTATUS CreateFileAt(HostHandle root, const std::u16string& name,
                      ACCESS_MASK access, void* descriptor, ULONG share,
                      ULONG disposition, ULONG options, HANDLE& opened) {
  opened = nullptr;
  ObjectName object(root, name, descriptor);
  IO_STATUS_BLOCK status_block;
  return NtCreateFile(&opened, access, object.get(), &status_block, nullptr,
                      FILE_ATTRIBUTE_NORMAL, share, disposition,
                      options | kFileSynchronousIoNonAlert, nullptr, 0);
}

// Not in MinGW's winternl.h; ntdll exports it.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(
    HANDLE directory, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
    PIO_STATUS_BLOCK status_block, PVOID information, ULONG length,
    FILE_INFORMATION_CLASS information_class, BOOLEAN single_entry,
    PUNICODE_STRING file_name, BOOLEAN restart_scan);

// The attributes PARENT's entry NAME has. Wine opens a Unix symbolic link's
// target even when asked for the link, so a handle's own attributes never show
// it; its directory entry does. The entry is asked of a fresh handle to PARENT
// itself (a directory's search pattern is fixed by its handle's first query).
bool NamedAttributes(HostHandle parent, const std::u16string& name,
                     ULONG& attributes) {
  // A pattern matches one name only when it has no wildcard.
  if (name.empty() || name.find_first_of(u"*?<>\"\\") != std::u16string::npos) {
    return false;
  }
  HANDLE listing = nullptr;
  if (CreateFileAt(parent, u"", FILE_LIST_DIRECTORY | SYNCHRONIZE, nullptr,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   kFileOpen, kFileDirectoryFile, listing) < 0 ||
      !Valid(listing)) {
    return false;
  }
  std::wstring pattern = Wide(name);
  UNICODE_STRING mask;
  mask.Buffer = &pattern[0];
  mask.Length = static_cast<USHORT>(pattern.size() * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  alignas(8) unsigned char
      buffer[sizeof(FILE_BOTH_DIR_INFORMATION) + MAX_PATH * sizeof(wchar_t)];
  IO_STATUS_BLOCK status_block;
  const NTSTATUS status = NtQueryDirectoryFile(
      listing, nullptr, nullptr, nullptr, &status_block, buffer, sizeof buffer,
      FileBothDirectoryInformation, TRUE, &mask, TRUE);
  CloseHandle(listing);
  if (status < 0) return false;
  const auto* entry =
      reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(buffer);
  const int length = static_cast<int>(entry->FileNameLength / sizeof(wchar_t));
  if (CompareStringOrdinal(entry->FileName, length, pattern.c_str(),
                           static_cast<int>(pattern.size()),
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  attributes = entry->FileAttributes;
  return true;
}

// Wine makes every file's owner up from the Unix user that runs it.
bool RunningOnWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version");
}

// Whether TOKEN is elevated; false when it cannot be read.
bool ReadElevation(HANDLE token, bool& elevated) {
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation,
                                        sizeof elevation, &size);
  CloseHandle(token);
  if (!read) return false;
  elevated = elevation.TokenIsElevated != 0;
  return true;
}

}  // namespace

bool GetNativeMachine(NativeMachine& machine) {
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
    machine = native_machine == IMAGE_FILE_MACHINE_AMD64 ? NativeMachine::kX64
              : native_machine == IMAGE_FILE_MACHINE_I386
                  ? NativeMachine::kX86
                  : NativeMachine::kOther;
    return true;
  }
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      machine = NativeMachine::kX64;
      break;
    case PROCESSOR_ARCHITECTURE_INTEL:
      machine = NativeMachine::kX86;
      break;
    default:
      machine = NativeMachine::kOther;
  }
  return true;
}

bool TokenIsElevated(bool& elevated) {
  // The tool starts with the process's token whatever the thread
  // impersonates, while what the check makes is made with the thread's:
  // either elevated, and the directory must be one the user's unelevated
  // processes cannot reach.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !ReadElevation(token, elevated)) {
    return false;
  }
  if (elevated) return true;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    return GetLastError() == ERROR_NO_TOKEN;
  }
  return ReadElevation(token, elevated);
}

bool GetSystemWindowsDirectoryPath(std::u16string& directory) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return false;
  directory = Utf16(buffer, length);
  return true;
}

bool GetTemporaryDirectory(std::u16string& directory) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return false;
  directory = Utf16(buffer, length);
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

bool OpenSystemVolumeRoot(HostHandle& root, std::u16string& below) {
  root = 0;
  below.clear();
  const ULONG share = kShareAll;
  const ACCESS_MASK access =
      FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  const auto open_nt = [&](const std::wstring& path, ULONG options,
                           HANDLE& opened) {
    std::wstring buffer = path;
    UNICODE_STRING name;
    name.Buffer = &buffer[0];
    name.Length = static_cast<USHORT>(buffer.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr,
                               nullptr);
    IO_STATUS_BLOCK status_block;
    opened = nullptr;
    return NtCreateFile(
        &opened, access, &object, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
        share, kFileOpen,
        options | kFileDirectoryFile | kFileSynchronousIoNonAlert, nullptr, 0);
  };
  HANDLE windows = nullptr;
  const NTSTATUS status = open_nt(L"\\SystemRoot", 0, windows);
  if (status == kStatusObjectNameNotFound && RunningOnWine()) {
    // Wine has neither the link nor device maps: the drive is the volume.
    wchar_t dos[MAX_PATH + 1];
    const UINT length = GetSystemWindowsDirectoryW(dos, MAX_PATH + 1);
    if (length < 3 || length > MAX_PATH || dos[1] != L':' || dos[2] != L'\\') {
      return false;
    }
    HANDLE drive = nullptr;
    if (open_nt(L"\\??\\" + std::wstring(dos, 3), kFileOpenReparsePoint,
                drive) < 0 ||
        !Valid(drive)) {
      return false;
    }
    root = AsHostHandle(drive);
    std::wstring rest(dos + 3, length - 3);
    if (!rest.empty() && rest.back() == L'\\') rest.pop_back();
    below = Utf16(rest.data(), rest.size());
    return true;
  }
  if (status < 0 || !Valid(windows)) return false;
  // Its path as the kernel names it: "\Device\HarddiskVolume3\Windows".
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetFinalPathNameByHandleW(
      windows, buffer, sizeof buffer / sizeof buffer[0],
      FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
  CloseHandle(windows);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return false;
  std::u16string volume_root;
  if (!SplitDevicePath(Utf16(buffer, length), volume_root, below)) {
    return false;
  }
  HANDLE volume = nullptr;
  if (open_nt(Wide(volume_root), kFileOpenReparsePoint, volume) < 0 ||
      !Valid(volume)) {
    below.clear();
    return false;
  }
  root = AsHostHandle(volume);
  return true;
}

bool OpenDirectory(HostHandle parent, const std::u16string& name,
                   bool follow_links, HostHandle& held) {
  held = 0;
  HANDLE directory = nullptr;
  // Sharing everything: holding it must get in no one's way; what is made
  // inside is named relative to this handle, so a rename changes nothing.
  const NTSTATUS status = CreateFileAt(
      parent, name,
      FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
      nullptr, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      kFileOpen,
      kFileDirectoryFile | (follow_links ? 0 : kFileOpenReparsePoint),
      directory);
  if (status < 0 || !Valid(directory)) return false;
  held = AsHostHandle(directory);
  return true;
}

bool DescribeDirectory(HostHandle parent, const std::u16string& name,
                       HostHandle directory, DirectoryFacts& facts) {
  const HANDLE handle = AsHandle(directory);
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                    sizeof tag)) {
    return false;
  }
  ULONG named = 0;
  if (parent != 0 && !NamedAttributes(parent, name, named)) return false;
  facts.reparse_point =
      ((tag.FileAttributes | named) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr,
                                     &flags, nullptr, 0)) {
    return false;
  }
  facts.owners_kept = !RunningOnWine();
  facts.permissions_kept = (flags & FILE_PERSISTENT_ACLS) != 0;
  PSID owner = nullptr;
  LocalFreer descriptor;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                      &owner, nullptr, nullptr, nullptr,
                      reinterpret_cast<PSECURITY_DESCRIPTOR*>(
                          descriptor.out())) != ERROR_SUCCESS ||
      owner == nullptr) {
    return false;
  }
  LocalFreer text;
  if (!ConvertSidToStringSidW(owner, reinterpret_cast<LPWSTR*>(text.out()))) {
    return false;
  }
  const wchar_t* sid = static_cast<const wchar_t*>(text.get());
  facts.owner_sid = Utf16(sid, wcslen(sid));
  return true;
}

CreateOutcome CreatePrivateDirectory(HostHandle parent,
                                     const std::u16string& name,
                                     const std::u16string& sddl,
                                     HostHandle& held) {
  held = 0;
  LocalFreer descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          Wide(sddl).c_str(), SDDL_REVISION_1,
          reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.out()), nullptr)) {
    return CreateOutcome::kFailed;
  }
  // The handle comes from the very call that makes the directory: there is
  // no moment in which it could be renamed away and another put at its name
  // first. Without delete sharing no one can rename or delete it while held;
  // once the last handle closes, it goes (when empty), however the
  // installer ends.
  HANDLE directory = nullptr;
  const NTSTATUS status = CreateFileAt(
      parent, name,
      FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE |
          FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
      descriptor.get(), FILE_SHARE_READ | FILE_SHARE_WRITE, kFileCreate,
      kFileDirectoryFile | kFileDeleteOnClose | kFileOpenReparsePoint,
      directory);
  if (status == kStatusObjectNameCollision) return CreateOutcome::kNameTaken;
  if (status < 0 || !Valid(directory)) return CreateOutcome::kFailed;
  held = AsHostHandle(directory);
  return CreateOutcome::kCreated;
}

bool HoldAfter(HostHandle later, HostHandle& held) {
  // Wine hands out the lowest free value first; Windows reuses freed values
  // in an order of its own, so an installer that has closed a few thousand
  // handles may give as many values below LATER before one above it, each
  // held as a spare until then.
  constexpr std::size_t kMostSpares = 1 << 16;
  std::vector<HANDLE> spares;
  HANDLE found = nullptr;
  while (spares.size() < kMostSpares) {
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), AsHandle(held),
                         GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      break;
    }
    if (AsHostHandle(duplicate) > later) {
      found = duplicate;
      break;
    }
    spares.push_back(duplicate);
  }
  for (const HANDLE spare : spares) CloseHandle(spare);
  if (found == nullptr) return false;
  CloseHandle(AsHandle(held));
  held = AsHostHandle(found);
  return true;
}

bool WriteNewFile(HostHandle directory, const std::u16string& name,
                  const std::string& bytes) {
  HANDLE file = nullptr;
  if (CreateFileAt(directory, name, FILE_WRITE_DATA | SYNCHRONIZE, nullptr, 0,
                   kFileCreate, kFileNonDirectoryFile, file) < 0 ||
      !Valid(file)) {
    return false;
  }
  std::size_t done = 0;
  bool written = true;
  while (written && done < bytes.size()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD wrote = 0;
    written = WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) &&
              wrote != 0;
    done += wrote;
  }
  CloseHandle(file);
  return written;
}

OpenOutcome OpenHeldFile(HostHandle directory, const std::u16string& name,
                         HostHandle& held) {
  held = 0;
  HANDLE file = nullptr;
  // Sharing reading only: no one may write, rename or delete it while held,
  // and starting it (the loader reads, sharing deletion) still works.
  const NTSTATUS status =
      CreateFileAt(directory, name, GENERIC_READ | DELETE | SYNCHRONIZE,
                   nullptr, FILE_SHARE_READ, kFileOpen,
                   kFileDeleteOnClose | kFileOpenReparsePoint, file);
  if (status == kStatusObjectNameNotFound ||
      status == kStatusObjectPathNotFound) {
    return OpenOutcome::kMissing;
  }
  if (status < 0 || !Valid(file)) return OpenOutcome::kFailed;
  held = AsHostHandle(file);
  return OpenOutcome::kOpened;
}

ReadOutcome ReadHeldFile(HostHandle file, std::uint64_t limit,
                         std::string& bytes) {
  bytes.clear();
  const HANDLE handle = AsHandle(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info)) {
    return ReadOutcome::kFailed;
  }
  if ((info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1) {
    return ReadOutcome::kNotPlain;
  }
  const std::uint64_t size =
      static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (size > limit) return ReadOutcome::kTooLarge;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
    return ReadOutcome::kFailed;
  }
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(handle, &bytes[done], static_cast<DWORD>(bytes.size() - done),
                  &got, nullptr) ||
        got == 0) {
      bytes.clear();
      return ReadOutcome::kFailed;
    }
    done += got;
  }
  // Nothing beyond the size it had when asked.
  char extra;
  DWORD got = 0;
  if (!ReadFile(handle, &extra, 1, &got, nullptr) || got != 0) {
    bytes.clear();
    return ReadOutcome::kFailed;
  }
  return ReadOutcome::kRead;
}

bool FinalPathOf(HostHandle file, std::u16string& path) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetFinalPathNameByHandleW(
      AsHandle(file), buffer, sizeof buffer / sizeof buffer[0],
      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return false;
  const std::wstring found(buffer, length);
  // "\\?\C:\..." and "\\?\UNC\server\...", in the form a process's image
  // name takes.
  std::wstring plain = found;
  if (found.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    plain = L"\\\\" + found.substr(8);
  } else if (found.compare(0, 4, L"\\\\?\\") == 0) {
    plain = found.substr(4);
  }
  path = Utf16(plain.data(), plain.size());
  return true;
}

bool CreateHeldFile(HostHandle directory, const std::u16string& name,
                    const std::string& bytes, HostHandle& held) {
  held = 0;
  HANDLE file = nullptr;
  if (CreateFileAt(directory, name,
                   GENERIC_READ | FILE_WRITE_DATA | DELETE | SYNCHRONIZE,
                   nullptr, FILE_SHARE_READ | FILE_SHARE_WRITE, kFileCreate,
                   kFileNonDirectoryFile | kFileDeleteOnClose, file) < 0 ||
      !Valid(file)) {
    return false;
  }
  // Held from here on, whatever the write does: closing it removes it.
  held = AsHostHandle(file);
  DWORD wrote = 0;
  return bytes.size() <= MAXDWORD &&
         WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote,
                   nullptr) &&
         wrote == bytes.size();
}

namespace {

// The attributes of the file HANDLE, its times left as they are (times of
// 0); none at all is written as FILE_ATTRIBUTE_NORMAL, as the call needs.
bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO changed = {};
  changed.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &changed,
                                    sizeof changed) != 0;
}

}  // namespace

bool DeleteHeldFile(HostHandle file) {
  const HANDLE handle = AsHandle(file);
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                 sizeof disposition)) {
    return true;
  }
  // A read-only file refuses until the attribute is gone; a handle without
  // the right to change it stays refused.
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                    sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  return SetAttributes(handle,
                       basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) &&
         SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition);
}

bool ListDirectory(HostHandle directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  HANDLE listing = nullptr;
  if (CreateFileAt(directory, u"", FILE_LIST_DIRECTORY | SYNCHRONIZE, nullptr,
                   kShareAll, kFileOpen, kFileDirectoryFile, listing) < 0 ||
      !Valid(listing)) {
    return false;
  }
  alignas(8) unsigned char buffer[16 * 1024];
  bool listed = true;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK status_block;
    const NTSTATUS status = NtQueryDirectoryFile(
        listing, nullptr, nullptr, nullptr, &status_block, buffer,
        sizeof buffer, FileBothDirectoryInformation, FALSE, nullptr, restart);
    if (status == kStatusNoMoreFiles) break;
    if (status < 0) {
      listed = false;
      break;
    }
    for (std::size_t at = 0;;) {
      const auto* entry =
          reinterpret_cast<const FILE_BOTH_DIR_INFORMATION*>(buffer + at);
      const std::u16string name =
          Utf16(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != u"." && name != u"..") {
        DirectoryEntry found;
        found.name = name;
        found.directory =
            (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        found.reparse_point =
            (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(found);
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  CloseHandle(listing);
  return listed;
}

namespace {

// Wine refuses a read-only file to anyone but root who asks for DELETE, or
// even for FILE_WRITE_ATTRIBUTES, where Windows refuses only the deletion
// itself: the attribute goes first, on the very entry of the held
// directory, through a handle that asks no more than to change it (under
// Wine, than to read them, which it lets change them all the same). The
// entry is about to go, so none of its other attributes is kept.
bool ClearReadOnlyAt(HostHandle directory, const std::u16string& name) {
  const ACCESS_MASK kAccesses[] = {
      FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
      FILE_READ_ATTRIBUTES | SYNCHRONIZE};
  HANDLE entry = nullptr;
  for (const ACCESS_MASK access : kAccesses) {
    if (CreateFileAt(directory, name, access, nullptr, kShareAll, kFileOpen,
                     kFileOpenReparsePoint, entry) >= 0 &&
        Valid(entry)) {
      break;
    }
    entry = nullptr;
  }
  if (entry == nullptr) return false;
  const bool cleared = SetAttributes(entry, FILE_ATTRIBUTE_NORMAL);
  CloseHandle(entry);
  return cleared;
}

}  // namespace

OpenOutcome OpenForRemoval(HostHandle directory, const std::u16string& name,
                           HostHandle& held, bool& is_directory) {
  held = 0;
  is_directory = false;
  constexpr ACCESS_MASK kRemoval =
      DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  HANDLE entry = nullptr;
  NTSTATUS status = CreateFileAt(directory, name, kRemoval, nullptr, kShareAll,
                                 kFileOpen, kFileOpenReparsePoint, entry);
  if (status == kStatusAccessDenied && ClearReadOnlyAt(directory, name)) {
    status = CreateFileAt(directory, name, kRemoval, nullptr, kShareAll,
                          kFileOpen, kFileOpenReparsePoint, entry);
  }
  if (status == kStatusObjectNameNotFound ||
      status == kStatusObjectPathNotFound) {
    return OpenOutcome::kMissing;
  }
  if (status < 0 || !Valid(entry)) return OpenOutcome::kFailed;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag,
                                    sizeof tag)) {
    CloseHandle(entry);
    return OpenOutcome::kFailed;
  }
  held = AsHostHandle(entry);
  is_directory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                 (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return OpenOutcome::kOpened;
}

bool CreateKillOnCloseJob(HostHandle& job) {
  job = 0;
  const HANDLE created = CreateJobObjectW(nullptr, nullptr);
  if (!Valid(created)) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation,
                               &limits, sizeof limits)) {
    CloseHandle(created);
    return false;
  }
  job = AsHostHandle(created);
  return true;
}

bool StartSuspended(const std::u16string& program,
                    const std::u16string& environment,
                    const std::u16string& directory, HostHandle job,
                    HostHandle& process, HostHandle& thread,
                    bool& started_in_job) {
  process = 0;
  thread = 0;
  started_in_job = false;
  const std::wstring application = Wide(program);
  std::wstring block = Wide(environment);
  const std::wstring working = Wide(directory);
  // The path is quoted so that a directory with spaces is not split; the
  // application name is given too, so nothing is searched for.
  std::wstring command_line = L"\"" + application + L"\"";
  // Made inside the job where the system can (Windows 10 and later), so
  // that no instant passes in which nothing would end it; elsewhere the
  // caller puts it there at once.
  HANDLE jobs[] = {AsHandle(job)};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  const bool listed =
      list_size != 0 &&
      InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
      UpdateProcThreadAttribute(list, 0, kProcThreadAttributeJobList, jobs,
                                sizeof jobs, nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION started = {};
  // No console: the tool prints nothing, and even a console without a
  // window brings a console host process into the check and into the
  // tool's own snapshot.
  const DWORD flags =
      CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT;
  const auto start = [&](DWORD more, bool in_job) {
    startup.StartupInfo.cb =
        in_job ? sizeof startup : sizeof startup.StartupInfo;
    if (!CreateProcessW(
            application.c_str(), &command_line[0], nullptr, nullptr, FALSE,
            flags | more | (in_job ? EXTENDED_STARTUPINFO_PRESENT : 0),
            &block[0], working.c_str(), &startup.StartupInfo, &started)) {
      return false;
    }
    started_in_job = in_job;
    return true;
  };
  // An installer run in a job (by the Task Scheduler, Run as, a deployment
  // service) starts the tool in it, and Windows 7 puts a process in one job
  // only: the tool breaks away where that job allows it, so that the
  // check's own job can take it; where the job refuses, the tool starts
  // inside it, and from Windows 8 on the check's job nests within.
  BOOL in_job = FALSE;
  const bool break_away =
      IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job;
  const bool made =
      (listed && break_away && start(CREATE_BREAKAWAY_FROM_JOB, true)) ||
      (listed && start(0, true)) ||
      (break_away && start(CREATE_BREAKAWAY_FROM_JOB, false)) ||
      start(0, false);
  if (listed) DeleteProcThreadAttributeList(list);
  if (!made) return false;
  process = AsHostHandle(started.hProcess);
  thread = AsHostHandle(started.hThread);
  return true;
}

bool GetProcessImageName(HostHandle process, std::u16string& name) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD length = sizeof buffer / sizeof buffer[0];
  if (!QueryFullProcessImageNameW(AsHandle(process), 0, buffer, &length)) {
    return false;
  }
  name = Utf16(buffer, length);
  return true;
}

bool AssignToJob(HostHandle job, HostHandle process) {
  return AssignProcessToJobObject(AsHandle(job), AsHandle(process)) != 0;
}

bool ResumeMainThread(HostHandle thread) {
  return ResumeThread(AsHandle(thread)) != static_cast<DWORD>(-1);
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

bool EndProcess(HostHandle process) {
  return TerminateProcess(AsHandle(process), 1) != 0;
}

bool EndJob(HostHandle job) { return TerminateJobObject(AsHandle(job), 1); }

namespace {

// The SID of TOKEN's user in string form.
bool TokenUserSid(HANDLE token, std::u16string& sid) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return false;
  }
  LocalFreer text;
  if (!ConvertSidToStringSidW(
          reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
          reinterpret_cast<LPWSTR*>(text.out()))) {
    return false;
  }
  const wchar_t* found = static_cast<const wchar_t*>(text.get());
  sid = Utf16(found, wcslen(found));
  return true;
}

std::uint64_t Ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
         time.dwLowDateTime;
}

FILETIME AsFileTime(std::uint64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace

bool GetOwnSessionAndUser(std::uint32_t& session, std::u16string& user_sid) {
  DWORD id = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &id)) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  const bool read = TokenUserSid(token, user_sid);
  CloseHandle(token);
  session = id;
  return read;
}

OpenProcessOutcome OpenFoundProcess(std::uint32_t process_id, bool end_access,
                                    HostHandle& process) {
  process = 0;
  const HANDLE opened =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE |
                      (end_access ? PROCESS_TERMINATE : 0),
                  FALSE, process_id);
  if (opened == nullptr) {
    return GetLastError() == ERROR_INVALID_PARAMETER
               ? OpenProcessOutcome::kGone
               : OpenProcessOutcome::kFailed;
  }
  process = AsHostHandle(opened);
  return OpenProcessOutcome::kOpened;
}

bool DescribeProcess(HostHandle process, ProcessFacts& facts) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(AsHandle(process), &created, &exited, &kernel, &user)) {
    return false;
  }
  facts.creation_time = Ticks(created);
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetProcessId(AsHandle(process)), &session)) {
    return false;
  }
  facts.session = session;
  HANDLE token = nullptr;
  if (!OpenProcessToken(AsHandle(process), TOKEN_QUERY, &token)) return false;
  const bool read = TokenUserSid(token, facts.user_sid);
  CloseHandle(token);
  return read;
}

namespace {

// A library of System32 by its full path: one found by a search could be
// anyone's. Loaded at the first need, so that a kit imports nothing more.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t system[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(system, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
bool Bind(HMODULE library, const char* name, Function& function) {
  function = library == nullptr
                 ? nullptr
                 : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
                       GetProcAddress(library, name)));
  return function != nullptr;
}

// The window calls, from user32.dll, bound once.
struct WindowCalls {
  decltype(&::EnumWindows) enum_windows = nullptr;
  decltype(&::GetWindowThreadProcessId) window_process = nullptr;
  decltype(&::IsWindowVisible) is_visible = nullptr;
  decltype(&::GetWindow) get_window = nullptr;
  decltype(&::PostMessageW) post = nullptr;
  decltype(&::GetWindowTextW) get_text = nullptr;
  bool bound = false;
};

const WindowCalls& Windows() {
  static const WindowCalls bound = [] {
    WindowCalls calls;
    const HMODULE user32 = LoadSystemLibrary(L"user32.dll");
    calls.bound =
        Bind(user32, "EnumWindows", calls.enum_windows) &&
        Bind(user32, "GetWindowThreadProcessId", calls.window_process) &&
        Bind(user32, "IsWindowVisible", calls.is_visible) &&
        Bind(user32, "GetWindow", calls.get_window) &&
        Bind(user32, "PostMessageW", calls.post) &&
        Bind(user32, "GetWindowTextW", calls.get_text);
    return calls;
  }();
  return bound;
}

// A visit of the visible top-level windows without an owner that one
// process has: the windows a person sees as that program's own.
struct WindowVisit {
  DWORD process_id;
  void (*visit)(HWND window, WindowVisit& visit);
  std::uint32_t posted = 0;
  bool failed = false;
  std::vector<std::u16string>* titles = nullptr;
};

BOOL CALLBACK VisitOwnWindow(HWND window, LPARAM parameter) {
  auto* visit = reinterpret_cast<WindowVisit*>(parameter);
  const WindowCalls& calls = Windows();
  DWORD owner_process = 0;
  calls.window_process(window, &owner_process);
  if (owner_process == visit->process_id && calls.is_visible(window) &&
      calls.get_window(window, GW_OWNER) == nullptr) {
    visit->visit(window, *visit);
  }
  return TRUE;
}

// False when the windows could not be listed.
bool VisitOwnWindows(WindowVisit& visit) {
  return Windows().bound &&
         Windows().enum_windows(VisitOwnWindow,
                                reinterpret_cast<LPARAM>(&visit)) != 0;
}

void PostClose(HWND window, WindowVisit& visit) {
  if (Windows().post(window, WM_CLOSE, 0, 0)) {
    ++visit.posted;
  } else {
    visit.failed = true;
  }
}

void AddTitle(HWND window, WindowVisit& visit) {
  // A title longer than this is cut for showing anyway.
  wchar_t text[256];
  const int length = Windows().get_text(window, text, 256);
  if (length > 0) visit.titles->push_back(std::u16string(text, text + length));
}

}  // namespace

bool PostCloseToWindows(std::uint32_t process_id, std::uint32_t& posted) {
  WindowVisit visit{process_id, PostClose};
  const bool listed = VisitOwnWindows(visit);
  posted = visit.posted;
  return listed && !visit.failed;
}

std::uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

namespace {

// What reading a version resource takes from version.dll, bound once.
struct VersionCalls {
  decltype(&::GetFileVersionInfoSizeW) size = nullptr;
  decltype(&::GetFileVersionInfoW) read = nullptr;
  decltype(&::VerQueryValueW) query = nullptr;
  bool bound = false;
};

const VersionCalls& Versions() {
  static const VersionCalls bound = [] {
    VersionCalls calls;
    const HMODULE version = LoadSystemLibrary(L"version.dll");
    calls.bound = Bind(version, "GetFileVersionInfoSizeW", calls.size) &&
                  Bind(version, "GetFileVersionInfoW", calls.read) &&
                  Bind(version, "VerQueryValueW", calls.query);
    return calls;
  }();
  return bound;
}

}  // namespace

bool GetImageDescription(HostHandle process, std::u16string& description) {
  description.clear();
  const VersionCalls& calls = Versions();
  if (!calls.bound) return false;
  std::vector<wchar_t> path(32768);
  DWORD length = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(process), 0,
                                  path.data(), &length)) {
    return false;
  }
  path.resize(length);
  path.push_back(L'\0');
  DWORD ignored = 0;
  const DWORD size = calls.size(path.data(), &ignored);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!calls.read(path.data(), 0, size, data.data())) return false;
  // The description in the resource's first language and code page.
  struct Translation {
    WORD language;
    WORD code_page;
  };
  void* found = nullptr;
  UINT found_size = 0;
  if (!calls.query(data.data(), L"\\VarFileInfo\\Translation", &found,
                   &found_size) ||
      found_size < sizeof(Translation)) {
    return false;
  }
  const auto* translation = static_cast<const Translation*>(found);
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring key = L"\\StringFileInfo\\";
  for (const WORD part : {translation->language, translation->code_page}) {
    for (int shift = 12; shift >= 0; shift -= 4) {
      key.push_back(kHex[(part >> shift) & 0xF]);
    }
  }
  key += L"\\FileDescription";
  if (!calls.query(data.data(), key.c_str(), &found, &found_size) ||
      found_size == 0) {
    return false;
  }
  // The size counts the terminating zero, where there is one.
  const auto* text = static_cast<const wchar_t*>(found);
  std::size_t units = 0;
  while (units < found_size && text[units] != L'\0') ++units;
  description.assign(text, text + units);
  return !description.empty();
}

bool GetWindowTitles(std::uint32_t process_id,
                     std::vector<std::u16string>& titles) {
  titles.clear();
  WindowVisit visit{process_id, AddTitle};
  visit.titles = &titles;
  return VisitOwnWindows(visit);
}

namespace {

// rstrtmgr.dll's functions, bound once.
struct RestartManager {
  decltype(&::RmStartSession) start = nullptr;
  decltype(&::RmJoinSession) join = nullptr;
  decltype(&::RmRegisterResources) register_resources = nullptr;
  decltype(&::RmGetList) get_list = nullptr;
  decltype(&::RmShutdown) shutdown = nullptr;
  decltype(&::RmRestart) restart = nullptr;
  decltype(&::RmEndSession) end = nullptr;
  bool bound = false;
};

const RestartManager& Rm() {
  static const RestartManager bound = [] {
    RestartManager rm;
    const HMODULE library = LoadSystemLibrary(L"rstrtmgr.dll");
    rm.bound = Bind(library, "RmStartSession", rm.start) &&
               Bind(library, "RmJoinSession", rm.join) &&
               Bind(library, "RmRegisterResources", rm.register_resources) &&
               Bind(library, "RmGetList", rm.get_list) &&
               Bind(library, "RmShutdown", rm.shutdown) &&
               Bind(library, "RmRestart", rm.restart) &&
               Bind(library, "RmEndSession", rm.end);
    return rm;
  }();
  return bound;
}

}  // namespace

bool RestartManagerAvailable() { return Rm().bound; }

std::uint32_t RmStartSession(std::uint32_t& session) {
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  DWORD handle = 0;
  const DWORD error = Rm().start(&handle, 0, key);
  session = handle;
  return error;
}

std::uint32_t RmJoinSession(std::uint32_t& session, const std::u16string& key) {
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  DWORD handle = 0;
  const DWORD error = Rm().join(&handle, Wide(key).c_str());
  session = handle;
  return error;
}

std::uint32_t RmRegisterResources(std::uint32_t session,
                                  const std::vector<RmProcess>& processes) {
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  std::vector<RM_UNIQUE_PROCESS> unique;
  for (const RmProcess& process : processes) {
    unique.push_back({process.process_id, AsFileTime(process.creation_time)});
  }
  return Rm().register_resources(session, 0, nullptr,
                                 static_cast<UINT>(unique.size()),
                                 unique.data(), 0, nullptr);
}

std::uint32_t RmGetList(std::uint32_t session, std::vector<RmListedApp>& apps,
                        std::uint32_t& reboot_reasons) {
  apps.clear();
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  std::vector<RM_PROCESS_INFO> infos;
  DWORD error = ERROR_MORE_DATA;
  DWORD reasons = 0;
  UINT count = 0;
  // The list may grow between the asking and the taking.
  for (int attempt = 0; attempt < 4 && error == ERROR_MORE_DATA; ++attempt) {
    UINT needed = 0;
    count = static_cast<UINT>(infos.size());
    error = Rm().get_list(session, &needed, &count,
                          infos.empty() ? nullptr : infos.data(), &reasons);
    if (error == ERROR_MORE_DATA) infos.resize(needed);
  }
  if (error != ERROR_SUCCESS) return error;
  for (UINT i = 0; i < count && i < infos.size(); ++i) {
    const RM_PROCESS_INFO& info = infos[i];
    RmListedApp app;
    app.process = {info.Process.dwProcessId,
                   Ticks(info.Process.ProcessStartTime)};
    app.type = static_cast<RmAppType>(info.ApplicationType);
    app.restartable = info.bRestartable != FALSE;
    const std::size_t length =
        wcsnlen(info.strAppName, CCH_RM_MAX_APP_NAME + 1);
    app.app_name = Utf16(info.strAppName, length);
    apps.push_back(app);
  }
  reboot_reasons = reasons;
  return ERROR_SUCCESS;
}

std::uint32_t RmShutdown(std::uint32_t session) {
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  // No RmForceShutdown: a program that asks its user stays.
  return Rm().shutdown(session, 0, nullptr);
}

std::uint32_t RmRestart(std::uint32_t session) {
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  return Rm().restart(session, 0, nullptr);
}

std::uint32_t RmEndSession(std::uint32_t session) {
  if (!Rm().bound) return ERROR_PROC_NOT_FOUND;
  return Rm().end(session);
}

void CloseHostHandle(HostHandle handle) {
  if (Valid(AsHandle(handle))) CloseHandle(AsHandle(handle));
}

void PauseMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace setup_processes
