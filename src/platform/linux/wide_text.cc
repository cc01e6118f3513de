// Handing UTF-8 text from Linux to callers that want Windows' UTF-16 answers.
#include "platform/linux/wide_text.h"

#include <algorithm>

#include "platform/answers/text_answers.h"
#include "platform/linux/utf16.h"

namespace setup_processes {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

}  // namespace

void AppendAsUtf16(std::string_view utf8, std::u16string& out) {
  // Nearly every path is ASCII; those need no decoding and no new string.
  if (IsAscii(utf8)) {
    out.append(utf8.begin(), utf8.end());
  } else {
    out += Utf8ToUtf16(utf8);
  }
}

DWORD CopyTruncatedName(std::string_view utf8, WCHAR* buffer, DWORD size) {
  if (IsAscii(utf8)) return AnswerModuleFileName(utf8, buffer, size);
  return AnswerModuleFileName(Utf8ToUtf16(utf8), buffer, size);
}

std::u16string TempDirectoryFor(const char* tmpdir) {
  std::u16string directory =
      tmpdir != nullptr && *tmpdir != 0 ? Utf8ToUtf16(tmpdir) : u"/tmp";
  if (directory.back() != u'/') directory += u'/';
  return directory;
}

}  // namespace setup_processes
