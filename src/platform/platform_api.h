// The platform calls the core makes, with the types, records and constants it
// needs from them. Windows forwards each call to the real one; the Linux
// stand-in and the tests' fake answer them in its place.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows' own tag for module handles, so that a module handle here is
// Windows' HMODULE wherever windows.h is seen too.
struct HINSTANCE__;

namespace setup_processes {

#if defined(_WIN32)
// Windows' own integer types (32-bit long), so that the listing looked up at
// run time is called through exactly its type.
using BOOL = int;
using LONG = long;
using ULONG = unsigned long;
using DWORD = unsigned long;
using NTSTATUS = long;
#define SETUP_PROCESSES_SYSTEM_CALL __stdcall
#else
using BOOL = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using NTSTATUS = std::int32_t;
#define SETUP_PROCESSES_SYSTEM_CALL
#endif
using LONGLONG = std::int64_t;
using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using SIZE_T = std::size_t;
// A UTF-16 code unit on every build: wchar_t is 32 bits on Linux, and the
// matching and the report's bytes depend on the unit's width and order.
using WCHAR = char16_t;
using HANDLE = void*;
using HMODULE = ::HINSTANCE__*;
using FARPROC = std::intptr_t(SETUP_PROCESSES_SYSTEM_CALL*)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD MAX_PATH = 260;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD LIST_MODULES_ALL = 0x03;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH =
    static_cast<NTSTATUS>(0xC0000004u);
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
constexpr DWORD VOLUME_NAME_DOS = 0x0;
inline const HANDLE INVALID_HANDLE_VALUE =
    reinterpret_cast<HANDLE>(~std::uintptr_t{0});

struct UNICODE_STRING {
  USHORT Length;  // in bytes, without the terminating zero
  USHORT MaximumLength;
  WCHAR* Buffer;
};

// The record's leading, documented part; later fields are never read.
struct SYSTEM_PROCESS_INFORMATION {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  BYTE Reserved1[48];
  UNICODE_STRING ImageName;
  LONG BasePriority;
  HANDLE UniqueProcessId;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

// Only the whole 64-bit value is ever used.
union LARGE_INTEGER {
  LONGLONG QuadPart;
};

struct FILE_END_OF_FILE_INFO {
  LARGE_INTEGER EndOfFile;
};

enum FILE_INFO_BY_HANDLE_CLASS { FileEndOfFileInfo = 6 };

enum SYSTEM_INFORMATION_CLASS { SystemProcessInformation = 5 };

// The 32-bit program reads the records where the system puts them.
inline constexpr bool kIs32Bit = sizeof(void*) == 4;
static_assert(!kIs32Bit ||
              offsetof(SYSTEM_PROCESS_INFORMATION, NextEntryOffset) == 0);
static_assert(!kIs32Bit ||
              offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) == 56);
static_assert(!kIs32Bit || offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) +
                                   offsetof(UNICODE_STRING, Buffer) ==
                               60);
static_assert(!kIs32Bit ||
              offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 68);
static_assert(!kIs32Bit || sizeof(HMODULE) == 4);

// The one case fold of this tool, for module paths and library names alike:
// A-Z to a-z, every other unit as it is.
constexpr WCHAR FoldAscii(WCHAR unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<WCHAR>(unit + 0x20) : unit;
}

// The process snapshot: STATUS_INFO_LENGTH_MISMATCH while the buffer is too
// small, a negative status on failure, else the chain of records.
NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class,
                                  void* information, ULONG length,
                                  ULONG* return_length);

HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);  // null on failure
BOOL HeapFree(HANDLE heap, DWORD flags, void* memory);

// A result up to 32 is an error code, not a library.
HMODULE LoadLibraryW(const WCHAR* file_name);
FARPROC GetProcAddress(HMODULE module, const char* proc_name);
BOOL FreeLibrary(HMODULE module);

// Null when the process cannot be opened with that access.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
// Closes a process handle or a file handle.
BOOL CloseHandle(HANDLE object);
// Fills as many handles as fit and sets the bytes the whole list needs.
BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                           DWORD* bytes_needed);
// K32EnumProcessModulesEx, which the core looks up by name at run time.
using EnumProcessModulesExFunction = BOOL(SETUP_PROCESSES_SYSTEM_CALL*)(
    HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytes_needed,
    DWORD filter);
// The path's length; a path that does not fit is cut to size - 1 units and a
// zero, and the answer is size. 0 on failure.
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* file_name,
                              DWORD size);

// The process's creation time (and its exit, kernel and user times), as
// FILETIMEs; needs a handle with query access.
BOOL GetProcessTimes(HANDLE process, FILETIME* creation_time,
                     FILETIME* exit_time, FILETIME* kernel_time,
                     FILETIME* user_time);

// The variable's value and its length without the zero when it fits with
// it; else the size it needs, zero included; 0 when it is not set.
DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size);

// The directory's length, ending in its separator, when it fits with its
// zero; else the size it needs, zero included; 0 on failure.
DWORD GetTempPathW(DWORD buffer_length, WCHAR* buffer);

// Removes the name only: a link's target is left alone.
BOOL DeleteFileW(const WCHAR* file_name);
// With CREATE_NEW and FILE_FLAG_OPEN_REPARSE_POINT it fails for anything at
// the name, a link included; with OPEN_EXISTING and that flag it opens what
// is at the name itself, a link not followed. INVALID_HANDLE_VALUE on
// failure.
HANDLE CreateFileW(const WCHAR* file_name, DWORD desired_access,
                   DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes,
                   HANDLE template_file);
// Writes at the file's position and moves it past what was written.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write,
               DWORD* bytes_written, void* overlapped);
// What the open file is, asked of the handle: its attributes and how many
// names (links) it has.
BOOL GetFileInformationByHandle(HANDLE file,
                                BY_HANDLE_FILE_INFORMATION* file_information);
// The path of the file the handle is open on, every link and junction on
// the way resolved, as "\\?\C:\..." or "\\?\UNC\server\..." with
// VOLUME_NAME_DOS. Its length when it fits with its zero, else the size it
// needs; 0 on failure.
DWORD GetFinalPathNameByHandleW(HANDLE file, WCHAR* file_path,
                                DWORD file_path_length, DWORD flags);
// The path with each short (8.3) name replaced by the long one, nothing
// resolved; the answer's length as GetFinalPathNameByHandleW's.
DWORD GetLongPathNameW(const WCHAR* short_path, WCHAR* long_path,
                       DWORD buffer_length);
// With FileEndOfFileInfo, cuts or extends (with zeros) the open file to that
// size; the file's position stays.
BOOL SetFileInformationByHandle(HANDLE file,
                                FILE_INFO_BY_HANDLE_CLASS information_class,
                                void* file_information, DWORD buffer_size);

}  // namespace setup_processes
