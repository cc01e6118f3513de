// The process heap calls, over the C runtime's allocator.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform_api.h"

namespace setup_processes {
namespace {

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// Any non-null value would do: there is one heap, and it is malloc's.
int process_heap;

// Blocks from this size up get a mapping of their own, unmapped when freed.
// glibc would raise the threshold after each such free; fixed, the snapshot
// buffers, most of the peak RSS, cost only the pages written.
constexpr int kOwnMappingBytes = 64 * 1024;

bool FixOwnMappingThreshold() {
  return mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes) != 0;
}

}  // namespace

HANDLE GetProcessHeap() { return &process_heap; }

void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &process_heap) return nullptr;
  static const bool threshold_fixed = FixOwnMappingThreshold();
  static_cast<void>(threshold_fixed);
  // malloc(0) may answer null; HeapAlloc hands out a block even then.
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  return (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size)
                                         : std::malloc(size);
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, void* memory) {
  if (heap != &process_heap) return FALSE;
  std::free(memory);
  return TRUE;
}

}  // namespace setup_processes
