// Walking the chain of process records inside a snapshot buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inspection/process_snapshot.h"

namespace {

// The record is read through its type so that 64-bit builds are right too;
// in the 32-bit build its fields sit where the system puts them.
constexpr bool kIs32Bit = sizeof(void*) == 4;
static_assert(!kIs32Bit ||
              offsetof(SYSTEM_PROCESS_INFORMATION, NextEntryOffset) == 0);
static_assert(!kIs32Bit ||
              offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) == 56);
static_assert(!kIs32Bit || offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) +
                                   offsetof(UNICODE_STRING, Buffer) ==
                               60);
static_assert(!kIs32Bit ||
              offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == 68);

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
    // A zero length marks the idle pseudo-process, which has no image. That
    // is all Length is used for: the name is taken to its terminating zero,
    // which Windows and Wine write after every image name. An image name is
    // a file name and holds no zero, so on a sound record both ends agree;
    // where they do not, the zero is the end that can be checked against the
    // buffer without trusting a second field, and the name reaches the report
    // as the system spelled it, not cut short or run into the next record by
    // a Length that disagrees.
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
