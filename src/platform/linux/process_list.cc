// NtQuerySystemInformation's process list, taken from /proc.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/answers/process_chain.h"
#include "platform/linux/proc_files.h"
#include "platform/linux/wide_text.h"
#include "platform/platform_api.h"

namespace setup_processes {
namespace {

constexpr NTSTATUS STATUS_INVALID_INFO_CLASS =
    static_cast<NTSTATUS>(0xC0000003u);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
constexpr NTSTATUS STATUS_DATATYPE_MISALIGNMENT =
    static_cast<NTSTATUS>(0x80000002u);

// The longest name a UNICODE_STRING can count, in units.
constexpr std::size_t kLongestName = 0xFFFE / sizeof(WCHAR) - 1;

// The process list as it was at one moment.
struct ProcessPicture {
  std::u16string names;  // back to back; the chain's views point into them
  std::vector<ChainedProcess> chain;
  std::size_t bytes = 0;  // what the chain takes in the caller's buffer
  ULONG offered = 0;      // the room of the try it last answered
};

// A picture that did not fit is kept for the caller's next, larger try, so
// that growing the buffer in steps does not walk /proc again each step (a
// cost square in the process count). A try with no more room starts afresh.
std::unique_ptr<ProcessPicture> held;

bool TakePicture(ProcessPicture& picture) {
  std::vector<DWORD> ids;
  if (!ListProcessIds(ids)) return false;
  struct Listed {
    DWORD id;
    std::size_t name_offset;  // in units, into the names
  };
  std::vector<Listed> listed;
  listed.reserve(ids.size());
  std::string name;
  for (const DWORD id : ids) {
    if (!ReadImageName(id, name)) continue;  // gone while being read
    const std::size_t offset = picture.names.size();
    AppendAsUtf16(name, picture.names);
    picture.names.resize(offset +
                         std::min(picture.names.size() - offset, kLongestName));
    listed.push_back({id, offset});
  }
  // The names are complete now, so views into them stay valid.
  const std::u16string_view names(picture.names);
  picture.chain.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::size_t end =
        i + 1 < listed.size() ? listed[i + 1].name_offset : names.size();
    picture.chain.push_back(
        {listed[i].id,
         names.substr(listed[i].name_offset, end - listed[i].name_offset)});
  }
  picture.bytes = ProcessChainBytes(picture.chain);
  return true;
}

}  // namespace

NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class,
                                  void* information, ULONG length,
                                  ULONG* return_length) {
  if (information_class != SystemProcessInformation) {
    return STATUS_INVALID_INFO_CLASS;
  }
  if (reinterpret_cast<std::uintptr_t>(information) %
          alignof(SYSTEM_PROCESS_INFORMATION) !=
      0) {
    return STATUS_DATATYPE_MISALIGNMENT;
  }
  if (held == nullptr || length <= held->offered) {
    held = std::make_unique<ProcessPicture>();
    if (!TakePicture(*held)) {
      held.reset();
      return STATUS_UNSUCCESSFUL;
    }
  }
  // The caller itself is always there; an empty chain has no last record to
  // end it, so a list without processes is a failed one.
  if (held->chain.empty()) {
    held.reset();
    return STATUS_UNSUCCESSFUL;
  }
  if (return_length != nullptr) {
    *return_length =
        static_cast<ULONG>(std::min<std::size_t>(held->bytes, ~ULONG{0}));
  }
  if (information == nullptr || held->bytes > length) {
    held->offered = length;
    return STATUS_INFO_LENGTH_MISMATCH;
  }
  WriteProcessChain(held->chain, static_cast<BYTE*>(information));
  held.reset();
  return STATUS_SUCCESS;
}

}  // namespace setup_processes
