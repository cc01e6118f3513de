// The C runtime's _wfopen for Linux: the UTF-16 path and mode, opened as UTF-8.
#include <string>

#include "platform/platform_api.h"
#include "platform/standin/utf16.h"

extern "C" FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  return std::fopen(Utf16ToUtf8(path).c_str(), Utf16ToUtf8(mode).c_str());
}
