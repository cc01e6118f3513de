// GetTempPathW: TMPDIR, as the C library and the shell understand it.
#include <cstdlib>

#include "platform/answers/text_answers.h"
#include "platform/linux/wide_text.h"

namespace setup_processes {

DWORD GetTempPathW(DWORD buffer_length, WCHAR* buffer) {
  return AnswerTempPath(TempDirectoryFor(std::getenv("TMPDIR")), buffer_length,
                        buffer);
}

}  // namespace setup_processes
