// NtQuerySystemInformation's process list, taken from /proc.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/proc_files.h"
#include "platform/linux/process_chain.h"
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

  // The names are complete now, so views into them stay valid.
  std::vector<ChainedProcess> chain;
  chain.reserve(listed.size());
  for (const ListedProcess& process : listed) {
    chain.push_back(
        {process.id, std::u16string_view(names).substr(process.name_offset,
                                                       process.name_length)});
  }
  const std::size_t needed = ProcessChainBytes(chain);
  if (return_length != nullptr) {
    *return_length =
        static_cast<ULONG>(std::min<std::size_t>(needed, ~ULONG{0}));
  }
  if (information == nullptr || needed > length) {
    return STATUS_INFO_LENGTH_MISMATCH;
  }
  WriteProcessChain(chain, static_cast<BYTE*>(information));
  return STATUS_SUCCESS;
}
