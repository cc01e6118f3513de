// GetTempPathW: TMPDIR, as the C library and the shell understand it; and
// GetEnvironmentVariableW from the same environment.
#include <cstdlib>
#include <string>

#include "platform/answers/text_answers.h"
#include "platform/linux/wide_text.h"

namespace setup_processes {

DWORD GetTempPathW(DWORD buffer_length, WCHAR* buffer) {
  return AnswerTempPath(TempDirectoryFor(std::getenv("TMPDIR")), buffer_length,
                        buffer);
}

DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size) {
  if (name == nullptr) return 0;
  // Names are ASCII here, and Linux matches them exactly.
  std::string narrow;
  for (const WCHAR* unit = name; *unit != 0; ++unit) {
    if (*unit >= 0x80 || *unit == u'=') return 0;
    narrow.push_back(static_cast<char>(*unit));
  }
  const char* value = std::getenv(narrow.c_str());
  if (value == nullptr) return 0;
  std::u16string wide;
  AppendAsUtf16(value, wide);
  return AnswerPath(wide, size, buffer);
}

}  // namespace setup_processes
