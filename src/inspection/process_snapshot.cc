// Taking the process snapshot from the system's native information query.
#include "inspection/process_snapshot.h"

namespace setup_processes {

ProcessSnapshot QueryProcessSnapshot() {
  // The returned length is not trusted to size the next try: the process list
  // can grow between two calls, so the buffer simply grows in fixed steps.
  std::size_t size = kFirstSnapshotBytes;
  for (;;) {
    void* buffer = HeapAlloc(GetProcessHeap(), 0, size);
    if (buffer == nullptr) return {};
    ULONG returned = 0;
    const NTSTATUS status = NtQuerySystemInformation(
        SystemProcessInformation, buffer, static_cast<ULONG>(size), &returned);
    if (status == STATUS_INFO_LENGTH_MISMATCH) {
      HeapFree(GetProcessHeap(), 0, buffer);
      // The query takes a 32-bit size; past that no buffer can ever fit.
      if (size > ULONG{0xFFFFFFFF} - kSnapshotGrowthBytes) return {};
      size += kSnapshotGrowthBytes;
      continue;
    }
    if (status < 0) {  // NT_SUCCESS is a non-negative status.
      HeapFree(GetProcessHeap(), 0, buffer);
      return {};
    }
    return {buffer, size};
  }
}

void ReleaseProcessSnapshot(ProcessSnapshot& snapshot) {
  if (snapshot.buffer != nullptr) {
    HeapFree(GetProcessHeap(), 0, snapshot.buffer);
  }
  snapshot = {};
}

}  // namespace setup_processes
