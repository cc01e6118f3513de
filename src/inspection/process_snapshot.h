// One picture of all running processes, and the walk over its records.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/platform_api.h"

namespace setup_processes {

struct ProcessEntry {
  DWORD process_id;
  // Zero-terminated, inside the snapshot: copy it to keep it.
  const WCHAR* image_name;
};

struct ProcessSnapshot {
  // Null when no snapshot could be taken; then there is nothing to walk.
  void* buffer = nullptr;
  std::size_t size = 0;
};

inline constexpr std::size_t kFirstSnapshotBytes = 0x20000;
inline constexpr std::size_t kSnapshotGrowthBytes = 0x10000;

// Grows the buffer in fixed steps for as long as the system says it is too
// small; any other failure yields an empty snapshot.
ProcessSnapshot QueryProcessSnapshot();

void ReleaseProcessSnapshot(ProcessSnapshot& snapshot);

// Calls the visitor for every named record in chain order. Whatever the bytes
// say, nothing outside the buffer is read: a record or a name that would leave
// it, or a misaligned name, ends the walk. Records may sit at any offset.
void ForEachProcessEntry(
    const ProcessSnapshot& snapshot,
    const std::function<void(const ProcessEntry& entry)>& visitor);

}  // namespace setup_processes
