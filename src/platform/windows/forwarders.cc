// The platform calls on Windows: each forwards to the real one, and the
// records and constants the core declares for itself are checked against
// Windows' own headers.
#include "platform/platform_api.h"

namespace {

// Taken before windows.h, whose macros would replace these names.
namespace seam = setup_processes;
// Once windows.h is in, seam::MAX_PATH would expand to seam::260 and not compile. The copies carry
// the values past that point to the static_assert that compares them, so a constant added here
// needs a line there too.
constexpr seam::BOOL kFalse = seam::FALSE;
constexpr seam::BOOL kTrue = seam::TRUE;
constexpr seam::DWORD kMaxPath = seam::MAX_PATH;
constexpr seam::DWORD kProcessVmRead = seam::PROCESS_VM_READ;
constexpr seam::DWORD kProcessQueryInformation =
    seam::PROCESS_QUERY_INFORMATION;
constexpr seam::DWORD kListModulesAll = seam::LIST_MODULES_ALL;
constexpr seam::NTSTATUS kStatusSuccess = seam::STATUS_SUCCESS;
constexpr seam::NTSTATUS kStatusInfoLengthMismatch =
    seam::STATUS_INFO_LENGTH_MISMATCH;
constexpr seam::DWORD kGenericWrite = seam::GENERIC_WRITE;
constexpr seam::DWORD kFileReadAttributes = seam::FILE_READ_ATTRIBUTES;
constexpr seam::DWORD kFileShareRead = seam::FILE_SHARE_READ;
constexpr seam::DWORD kFileShareWrite = seam::FILE_SHARE_WRITE;
constexpr seam::DWORD kCreateNew = seam::CREATE_NEW;
constexpr seam::DWORD kOpenExisting = seam::OPEN_EXISTING;
constexpr seam::DWORD kFileNameNormalized = seam::FILE_NAME_NORMALIZED;
constexpr seam::DWORD kVolumeNameDos = seam::VOLUME_NAME_DOS;
constexpr seam::DWORD kFileAttributeDirectory = seam::FILE_ATTRIBUTE_DIRECTORY;
constexpr seam::DWORD kFileAttributeDevice = seam::FILE_ATTRIBUTE_DEVICE;
constexpr seam::DWORD kFileAttributeNormal = seam::FILE_ATTRIBUTE_NORMAL;
constexpr seam::DWORD kFileAttributeReparsePoint =
    seam::FILE_ATTRIBUTE_REPARSE_POINT;
constexpr seam::DWORD kFileFlagOpenReparsePoint =
    seam::FILE_FLAG_OPEN_REPARSE_POINT;

}  // namespace

// ntstatus.h and windows.h both define the status values unless told not to.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
// windows.h must come first: the others build on its types.
#include <ntstatus.h>
#include <psapi.h>
#include <winternl.h>

#include <cstddef>
#include <type_traits>

namespace {

// Asks for the identical type, not just equal width: int and long are both 32 bits on Windows, yet
// a pointer to one does not convert to a pointer to the other.
template <typename Ours, typename Theirs>
constexpr bool kSame = std::is_same_v<Ours, Theirs>;

// Identical types let the forwarders hand over values, DWORD* and HMODULE* without casts. HMODULE
// matches because platform_api.h declares HINSTANCE__ outside the namespace; inside it, the tag
// would name a different type. FARPROC's match covers the calling convention as well.
static_assert(kSame<seam::BOOL, ::BOOL> && kSame<seam::BYTE, ::BYTE> &&
              kSame<seam::USHORT, ::USHORT> && kSame<seam::LONG, ::LONG> &&
              kSame<seam::ULONG, ::ULONG> && kSame<seam::DWORD, ::DWORD> &&
              kSame<seam::NTSTATUS, ::NTSTATUS> &&
              kSame<seam::HANDLE, ::HANDLE> &&
              kSame<seam::HMODULE, ::HMODULE> &&
              kSame<seam::FARPROC, ::FARPROC>);
// Passed by value only, so the width is what matters: size_t is unsigned
// int in the 32-bit build, Windows' SIZE_T unsigned long.
static_assert(sizeof(seam::SIZE_T) == sizeof(::SIZE_T));
// The core's units are char16_t, Windows' WCHAR is wchar_t: the same bits.
static_assert(sizeof(seam::WCHAR) == sizeof(::WCHAR) &&
              static_cast<::WCHAR>(-1) > 0);
// The looked-up listing is called through exactly its declared type.
static_assert(kSame<seam::EnumProcessModulesExFunction,
                    decltype(&::K32EnumProcessModulesEx)>);

// The forwarders pass flags and return statuses untranslated, so a value that differed would
// quietly change what a call asks for or how its answer is read. Here it stops the build instead.
static_assert(kFalse == FALSE && kTrue == TRUE && kMaxPath == MAX_PATH &&
              kProcessVmRead == PROCESS_VM_READ &&
              kProcessQueryInformation == PROCESS_QUERY_INFORMATION &&
              kListModulesAll == LIST_MODULES_ALL &&
              kStatusSuccess == STATUS_SUCCESS &&
              kStatusInfoLengthMismatch == STATUS_INFO_LENGTH_MISMATCH &&
              kGenericWrite == GENERIC_WRITE &&
              kFileShareRead == FILE_SHARE_READ &&
              kFileShareWrite == FILE_SHARE_WRITE && kCreateNew == CREATE_NEW &&
              kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL &&
              kFileFlagOpenReparsePoint == FILE_FLAG_OPEN_REPARSE_POINT &&
              kFileReadAttributes == FILE_READ_ATTRIBUTES &&
              kOpenExisting == OPEN_EXISTING &&
              kFileNameNormalized == FILE_NAME_NORMALIZED &&
              kVolumeNameDos == VOLUME_NAME_DOS &&
              kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              kFileAttributeDevice == FILE_ATTRIBUTE_DEVICE &&
              kFileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
// These are enumerators, not macros, so both sides can still be named after windows.h. The
// forwarders cast one enum to the other by number, which holds only while the numbers agree.
static_assert(static_cast<int>(seam::SystemProcessInformation) ==
                  static_cast<int>(::SystemProcessInformation) &&
              static_cast<int>(seam::FileEndOfFileInfo) ==
                  static_cast<int>(::FileEndOfFileInfo));

// The file records, passed to Windows as they are.
using OurFileInformation = seam::BY_HANDLE_FILE_INFORMATION;
using TheirFileInformation = ::BY_HANDLE_FILE_INFORMATION;
static_assert(sizeof(OurFileInformation) == sizeof(TheirFileInformation) &&
              offsetof(OurFileInformation, dwFileAttributes) ==
                  offsetof(TheirFileInformation, dwFileAttributes) &&
              offsetof(OurFileInformation, ftLastWriteTime) ==
                  offsetof(TheirFileInformation, ftLastWriteTime) &&
              offsetof(OurFileInformation, nFileSizeLow) ==
                  offsetof(TheirFileInformation, nFileSizeLow) &&
              offsetof(OurFileInformation, nNumberOfLinks) ==
                  offsetof(TheirFileInformation, nNumberOfLinks) &&
              offsetof(OurFileInformation, nFileIndexLow) ==
                  offsetof(TheirFileInformation, nFileIndexLow));
using OurTime = seam::FILETIME;
using TheirTime = ::FILETIME;
static_assert(sizeof(OurTime) == sizeof(TheirTime) &&
              offsetof(OurTime, dwLowDateTime) ==
                  offsetof(TheirTime, dwLowDateTime) &&
              offsetof(OurTime, dwHighDateTime) ==
                  offsetof(TheirTime, dwHighDateTime));
using OurEndOfFile = seam::FILE_END_OF_FILE_INFO;
using TheirEndOfFile = ::FILE_END_OF_FILE_INFO;
static_assert(sizeof(OurEndOfFile) == sizeof(TheirEndOfFile) &&
              alignof(OurEndOfFile) == alignof(TheirEndOfFile) &&
              offsetof(OurEndOfFile, EndOfFile) ==
                  offsetof(TheirEndOfFile, EndOfFile) &&
              sizeof(seam::LARGE_INTEGER) == sizeof(::LARGE_INTEGER));

// The leading fields of the records, where Windows puts them.
using OurRecord = seam::SYSTEM_PROCESS_INFORMATION;
using TheirRecord = ::SYSTEM_PROCESS_INFORMATION;
// Windows fills the snapshot buffer and the core reads it through our shorter record. Ours may end
// early, hence <=, but must not reach past theirs. Because the sizes may differ, the next record
// is found by NextEntryOffset, not by sizeof.
static_assert(offsetof(OurRecord, NextEntryOffset) ==
                  offsetof(TheirRecord, NextEntryOffset) &&
              offsetof(OurRecord, ImageName) ==
                  offsetof(TheirRecord, ImageName) &&
              offsetof(OurRecord, UniqueProcessId) ==
                  offsetof(TheirRecord, UniqueProcessId) &&
              sizeof(OurRecord) <= sizeof(TheirRecord));
using OurString = seam::UNICODE_STRING;
using TheirString = ::UNICODE_STRING;
// The string sits by value inside the process record, so its size also places the fields after it:
// in the 32-bit build 56 + 8 puts BasePriority at 64 and UniqueProcessId at 68.
static_assert(sizeof(OurString) == sizeof(TheirString) &&
              offsetof(OurString, Length) == offsetof(TheirString, Length) &&
              offsetof(OurString, MaximumLength) ==
                  offsetof(TheirString, MaximumLength) &&
              offsetof(OurString, Buffer) == offsetof(TheirString, Buffer));

// Changes the pointer's type without copying: the text stays the caller's, must end in a zero
// where Windows expects one, and a null stays null.
LPCWSTR Wide(const seam::WCHAR* text) {
  return reinterpret_cast<LPCWSTR>(text);
}
// The overload for output buffers: Windows writes directly into the caller's units, so no copying
// back is needed.
LPWSTR Wide(seam::WCHAR* text) { return reinterpret_cast<LPWSTR>(text); }

}  // namespace

namespace setup_processes {

// The length is in bytes. The status comes back as it is, so a caller can see
// STATUS_INFO_LENGTH_MISMATCH and retry with a larger buffer.
NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class,
                                  void* information, ULONG length,
                                  ULONG* return_length) {
  return ::NtQuerySystemInformation(
      static_cast<::SYSTEM_INFORMATION_CLASS>(information_class), information,
      length, return_length);
}

// The leading :: matters here and in the forwarders below: without it the name would find this
// function and call itself without end.
HANDLE GetProcessHeap() { return ::GetProcessHeap(); }
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  return ::HeapAlloc(heap, flags, bytes);
}
// The memory must come from HeapAlloc on the same heap.
BOOL HeapFree(HANDLE heap, DWORD flags, void* memory) {
  return ::HeapFree(heap, flags, memory);
}

HMODULE LoadLibraryW(const WCHAR* file_name) {
  return ::LoadLibraryW(Wide(file_name));
}
// The result has a placeholder type and must be cast to the function's real type before the call;
// for the module listing that is EnumProcessModulesExFunction, checked above.
FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
  return ::GetProcAddress(module, proc_name);
}
// Gives back one LoadLibraryW reference. Once the library is unloaded, addresses obtained from it
// are no longer valid.
BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(module); }

// The caller owns the handle and closes it with CloseHandle. Failure is null here, unlike
// CreateFileW's INVALID_HANDLE_VALUE.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle,
                   DWORD process_id) {
  return ::OpenProcess(desired_access, inherit_handle, process_id);
}
BOOL CloseHandle(HANDLE object) { return ::CloseHandle(object); }
// Both sizes are bytes, not handles: room for 32 modules is 128 bytes in the 32-bit build. A
// bytes_needed above bytes means the list was cut.
BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                           DWORD* bytes_needed) {
  return ::K32EnumProcessModules(process, modules, bytes, bytes_needed);
}
// Size counts units, not bytes. It passes unchanged because both WCHAR types have the same width.
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* file_name,
                              DWORD size) {
  return ::K32GetModuleFileNameExW(process, module, Wide(file_name), size);
}

DWORD GetTempPathW(DWORD buffer_length, WCHAR* buffer) {
  return ::GetTempPathW(buffer_length, Wide(buffer));
}

BOOL GetProcessTimes(HANDLE process, FILETIME* creation_time,
                     FILETIME* exit_time, FILETIME* kernel_time,
                     FILETIME* user_time) {
  return ::GetProcessTimes(process,
                           reinterpret_cast<::FILETIME*>(creation_time),
                           reinterpret_cast<::FILETIME*>(exit_time),
                           reinterpret_cast<::FILETIME*>(kernel_time),
                           reinterpret_cast<::FILETIME*>(user_time));
}

DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size) {
  return ::GetEnvironmentVariableW(Wide(name), Wide(buffer), size);
}

BOOL DeleteFileW(const WCHAR* file_name) {
  return ::DeleteFileW(Wide(file_name));
}
// The security attributes are void* so that the core needs no such record; the cast requires null
// or a real SECURITY_ATTRIBUTES.
HANDLE CreateFileW(const WCHAR* file_name, DWORD desired_access,
                   DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes,
                   HANDLE template_file) {
  return ::CreateFileW(Wide(file_name), desired_access, share_mode,
                       static_cast<LPSECURITY_ATTRIBUTES>(security_attributes),
                       creation_disposition, flags_and_attributes,
                       template_file);
}
// Overlapped must be null or point to a real OVERLAPPED. When it is null, bytes_written must not
// be.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write,
               DWORD* bytes_written, void* overlapped) {
  return ::WriteFile(file, buffer, bytes_to_write, bytes_written,
                     static_cast<LPOVERLAPPED>(overlapped));
}
BOOL GetFileInformationByHandle(HANDLE file,
                                BY_HANDLE_FILE_INFORMATION* file_information) {
  // The two records are unrelated types to the compiler; the layout checks above are what this
  // cast rests on.
  return ::GetFileInformationByHandle(
      file, reinterpret_cast<TheirFileInformation*>(file_information));
}
// A result of file_path_length or more means the path did not fit: 20 units need room for 21, so a
// buffer of 20 answers 21 and one of 21 answers 20.
DWORD GetFinalPathNameByHandleW(HANDLE file, WCHAR* file_path,
                                DWORD file_path_length, DWORD flags) {
  return ::GetFinalPathNameByHandleW(file, Wide(file_path), file_path_length,
                                     flags);
}
DWORD GetLongPathNameW(const WCHAR* short_path, WCHAR* long_path,
                       DWORD buffer_length) {
  return ::GetLongPathNameW(Wide(short_path), Wide(long_path), buffer_length);
}
// The buffer size is the record's size in bytes, 8 for FILE_END_OF_FILE_INFO, not the new file
// size, which is inside the record.
BOOL SetFileInformationByHandle(HANDLE file,
                                FILE_INFO_BY_HANDLE_CLASS information_class,
                                void* file_information, DWORD buffer_size) {
  return ::SetFileInformationByHandle(
      file, static_cast<::FILE_INFO_BY_HANDLE_CLASS>(information_class),
      file_information, buffer_size);
}

}  // namespace setup_processes
