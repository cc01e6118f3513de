// The process heap calls, over the C runtime's allocator.
#include <cstdint>
#include <cstdlib>

#include "platform/platform_api.h"

namespace {

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// Any non-null value would do: there is one heap, and it is malloc's.
int process_heap;

}  // namespace

extern "C" {

HANDLE GetProcessHeap() { return &process_heap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &process_heap) return nullptr;
  // malloc(0) may answer null; HeapAlloc hands out a block even then.
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  return (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size)
                                         : std::malloc(size);
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID memory) {
  if (heap != &process_heap) return FALSE;
  std::free(memory);
  return TRUE;
}

}  // extern "C"
