// Fuzzes the snapshot walk with arbitrary bytes as the system's answer: it
// must end and never read outside the buffer, whatever the records say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "inspection/process_snapshot.h"

namespace setup_processes {
namespace {

constexpr std::size_t kRecordBytes = sizeof(SYSTEM_PROCESS_INFORMATION);
constexpr std::size_t kNameField =
    offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) +
    offsetof(UNICODE_STRING, Buffer);
// How far before and past the buffer a placed name may start.
constexpr std::int64_t kOutsideReach = 64;

// Raw bytes almost never hold a pointer into the buffer, so the name field's
// low 32 bits are read as a signed offset from the buffer's start and the real
// address is written in its place, along the chain as the walk will follow it.
// The offsets reach a little outside the buffer, so both sides of every name
// bound are tried.
void PlaceNamePointers(BYTE* buffer, std::size_t size) {
  std::size_t at = 0;
  while (size - at >= kRecordBytes) {
    std::int32_t offset;
    std::memcpy(&offset, buffer + at + kNameField, sizeof(offset));
    const std::int64_t span = static_cast<std::int64_t>(size) + kOutsideReach;
    const std::uintptr_t name = reinterpret_cast<std::uintptr_t>(buffer) +
                                static_cast<std::uintptr_t>(offset % span);
    std::memcpy(buffer + at + kNameField, &name, sizeof(name));
    ULONG next;
    std::memcpy(&next, buffer + at, sizeof(next));
    if (next == 0 || next > size - at) return;
    at += next;
  }
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly as large as the input, so that AddressSanitizer flags the first
  // byte past it; aligned as the system's heap block is.
  constexpr std::align_val_t kAlignment{alignof(SYSTEM_PROCESS_INFORMATION)};
  auto* buffer = static_cast<BYTE*>(::operator new(size, kAlignment));
  if (size != 0) std::memcpy(buffer, data, size);
  PlaceNamePointers(buffer, size);

  const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t end = begin + size;
  std::size_t visits = 0;
  ForEachProcessEntry({buffer, size}, [&](const ProcessEntry& entry) {
    // Each record starts at least one byte after the one before.
    if (++visits > size) __builtin_trap();
    auto unit = reinterpret_cast<std::uintptr_t>(entry.image_name);
    for (;; unit += sizeof(WCHAR)) {
      if (unit < begin || unit >= end || end - unit < sizeof(WCHAR)) {
        __builtin_trap();
      }
      if (*reinterpret_cast<const WCHAR*>(unit) == 0) break;
    }
  });
  ::operator delete(buffer, kAlignment);
  return 0;
}

}  // namespace
}  // namespace setup_processes

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  return setup_processes::TestOneInput(data, size);
}
