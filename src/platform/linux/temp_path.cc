// GetTempPathW: TMPDIR, as the C library and the shell understand it.
#include <cstdlib>

#include "platform/linux/wide_text.h"
#include "platform/platform_api.h"

extern "C" DWORD GetTempPathW(DWORD buffer_length, LPWSTR buffer) {
  return CopyTempPath(TempDirectoryFor(std::getenv("TMPDIR")), buffer_length,
                      buffer);
}
