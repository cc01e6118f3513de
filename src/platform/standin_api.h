// Declarations of the platform calls where Windows is absent: the Linux
// stand-in and the tests' fake system both implement exactly these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

using BOOL = int;
using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using SIZE_T = std::size_t;
using NTSTATUS = std::int32_t;
using WCHAR = char16_t;  // wchar_t is 32 bits here; Windows' is 16.
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PVOID = void*;
using LPVOID = void*;
using HANDLE = void*;
using HMODULE = struct HINSTANCE__*;
using FARPROC = std::intptr_t (*)();

#define WINAPI
#define WIDE(text) u##text

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD MAX_PATH = 260;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD LIST_MODULES_32BIT = 0x01;
constexpr DWORD LIST_MODULES_64BIT = 0x02;
constexpr DWORD LIST_MODULES_ALL = 0x03;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH =
    static_cast<NTSTATUS>(0xC0000004u);

struct UNICODE_STRING {
  USHORT Length;  // in bytes, without the terminating zero
  USHORT MaximumLength;
  LPWSTR Buffer;
};

// The leading, documented part of the record; later fields are never read.
struct SYSTEM_PROCESS_INFORMATION {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  BYTE Reserved1[48];
  UNICODE_STRING ImageName;
  LONG BasePriority;
  HANDLE UniqueProcessId;
};

enum SYSTEM_INFORMATION_CLASS { SystemProcessInformation = 5 };

extern "C" {
NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class,
                                  PVOID information, ULONG length,
                                  PULONG return_length);

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

HMODULE LoadLibraryW(LPCWSTR file_name);
FARPROC GetProcAddress(HMODULE module, const char* proc_name);
BOOL FreeLibrary(HMODULE module);

HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);
BOOL CloseHandle(HANDLE object);
BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                           LPDWORD bytes_needed);
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name,
                              DWORD size);

DWORD GetTempPathW(DWORD buffer_length, LPWSTR buffer);

// The C runtime's wide open; here it takes UTF-16 and opens the UTF-8 path.
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
}
