// NtQuerySystemInformation's process list, taken from /proc.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/proc_files.h"
#include "platform/linux/wide_text.h"
#include "platform/platform_api.h"

namespace {

constexpr NTSTATUS STATUS_INVALID_INFO_CLASS =
    static_cast<NTSTATUS>(0xC0000003u);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
constexpr NTSTATUS STATUS_DATATYPE_MISALIGNMENT =
    static_cast<NTSTATUS>(0x80000002u);

struct ListedProcess {
  DWORD id;
  std::size_t name_offset;  // in units, into the names
  std::size_t name_length;
};

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A record is followed by its zero-terminated name; the next record starts
// where its type's alignment allows.
std::size_t RecordBytes(const ListedProcess& process) {
  return sizeof(SYSTEM_PROCESS_INFORMATION) +
         (process.name_length + 1) * sizeof(WCHAR);
}

// The longest name a UNICODE_STRING can count, in units.
constexpr std::size_t kLongestName = 0xFFFE / sizeof(WCHAR) - 1;

}  // namespace

extern "C" NTSTATUS NtQuerySystemInformation(
    SYSTEM_INFORMATION_CLASS information_class, PVOID information, ULONG length,
    PULONG return_length) {
  if (information_class != SystemProcessInformation) {
    return STATUS_INVALID_INFO_CLASS;
  }
  if (reinterpret_cast<std::uintptr_t>(information) %
          alignof(SYSTEM_PROCESS_INFORMATION) !=
      0) {
    return STATUS_DATATYPE_MISALIGNMENT;
  }
  // Every query looks afresh, as the system's does: processes come and go
  // between the caller's tries.
  std::vector<DWORD> ids;
  if (!ListProcessIds(ids)) return STATUS_UNSUCCESSFUL;
  std::vector<ListedProcess> listed;
  listed.reserve(ids.size());
  std::u16string names;
  std::string name;
  for (const DWORD id : ids) {
    if (!ReadImageName(id, name)) continue;  // gone while being read
    const std::size_t offset = names.size();
    AppendAsUtf16(name, names);
    const std::size_t units = std::min(names.size() - offset, kLongestName);
    names.resize(offset + units);
    listed.push_back({id, offset, units});
  }
  // The caller itself is always there; an empty chain has no last record to
  // end it, so a list without processes is a failed one.
  if (listed.empty()) return STATUS_UNSUCCESSFUL;

  std::size_t needed = 0;
  for (const ListedProcess& process : listed) {
    needed = AlignUp(needed, alignof(SYSTEM_PROCESS_INFORMATION)) +
             RecordBytes(process);
  }
  if (return_length != nullptr) {
    *return_length =
        static_cast<ULONG>(std::min<std::size_t>(needed, ~ULONG{0}));
  }
  if (information == nullptr || needed > length) {
    return STATUS_INFO_LENGTH_MISMATCH;
  }

  auto* const buffer = static_cast<BYTE*>(information);
  std::size_t at = 0;
  SYSTEM_PROCESS_INFORMATION* previous = nullptr;
  for (const ListedProcess& process : listed) {
    at = AlignUp(at, alignof(SYSTEM_PROCESS_INFORMATION));
    auto* record = reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(buffer + at);
    std::memset(record, 0, sizeof(*record));
    if (previous != nullptr) {
      previous->NextEntryOffset = static_cast<ULONG>(
          reinterpret_cast<BYTE*>(record) - reinterpret_cast<BYTE*>(previous));
    }
    auto* text = reinterpret_cast<WCHAR*>(buffer + at + sizeof(*record));
    std::copy_n(
        names.begin() + static_cast<std::ptrdiff_t>(process.name_offset),
        process.name_length, text);
    text[process.name_length] = 0;
    record->ImageName.Length =
        static_cast<USHORT>(process.name_length * sizeof(WCHAR));
    record->ImageName.MaximumLength =
        static_cast<USHORT>(record->ImageName.Length + sizeof(WCHAR));
    record->ImageName.Buffer = text;
    record->UniqueProcessId =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(process.id));
    previous = record;
    at += RecordBytes(process);
  }
  return STATUS_SUCCESS;
}
