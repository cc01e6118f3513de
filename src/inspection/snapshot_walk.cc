// Walking the chain of process records inside a snapshot buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inspection/process_snapshot.h"

namespace setup_processes {
namespace {

// Finds the image name's terminating zero inside the buffer; null when the
// name starts or runs outside it, or is misaligned.
const WCHAR* BoundedImageName(const UNICODE_STRING& name, std::uintptr_t begin,
                              std::uintptr_t end) {
  const auto text = reinterpret_cast<std::uintptr_t>(name.Buffer);
  if (text < begin || text >= end || text % alignof(WCHAR) != 0) {
    return nullptr;
  }
  const auto* units = name.Buffer;
  const std::size_t limit = (end - text) / sizeof(WCHAR);
  for (std::size_t i = 0; i < limit; ++i) {
    if (units[i] == 0) return units;
  }
  return nullptr;
}

}  // namespace

void ForEachProcessEntry(
    const ProcessSnapshot& snapshot,
    const std::function<void(const ProcessEntry& entry)>& visitor) {
  if (snapshot.buffer == nullptr) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(snapshot.buffer);
  const std::uintptr_t end = begin + snapshot.size;
  std::uintptr_t at = begin;
  for (;;) {
    if (end - at < sizeof(SYSTEM_PROCESS_INFORMATION)) return;
    // Copied out, not referenced in place: Wine packs the records to two
    // bytes only, short of the alignment that their type asks for.
    SYSTEM_PROCESS_INFORMATION record;
    std::memcpy(&record, reinterpret_cast<const void*>(at), sizeof(record));
    // A zero length marks the idle pseudo-process, which has no image; that
    // is all Length tells. The name runs to its terminating zero, which the
    // system writes after every name and which is checked against the buffer.
    if (record.ImageName.Length != 0) {
      const WCHAR* name = BoundedImageName(record.ImageName, begin, end);
      if (name == nullptr) return;
      visitor({static_cast<DWORD>(
                   reinterpret_cast<std::uintptr_t>(record.UniqueProcessId)),
               name});
    }
    if (record.NextEntryOffset == 0) return;
    if (record.NextEntryOffset > end - at) return;
    at += record.NextEntryOffset;
  }
}

}  // namespace setup_processes
