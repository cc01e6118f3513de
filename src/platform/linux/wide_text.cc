// Handing UTF-8 text from Linux to callers that want Windows' UTF-16 answers.
#include "platform/linux/wide_text.h"

#include <algorithm>

#include "platform/standin/utf16.h"

namespace {

// Windows' longest path, in units.
constexpr std::size_t kLongestPath = 32767;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// A name cut to the buffer as GetModuleFileNameExW cuts it.
template <typename Units>
DWORD CopyCut(const Units& name, LPWSTR buffer, DWORD size) {
  const std::size_t fit = std::min<std::size_t>(name.size(), size - 1);
  std::copy_n(name.begin(), fit, buffer);
  buffer[fit] = 0;
  return name.size() < size ? static_cast<DWORD>(name.size()) : size;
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

DWORD CopyTruncatedName(std::string_view utf8, LPWSTR buffer, DWORD size) {
  if (size == 0) return 0;
  if (IsAscii(utf8)) return CopyCut(utf8, buffer, size);
  return CopyCut(Utf8ToUtf16(utf8), buffer, size);
}

std::u16string TempDirectoryFor(const char* tmpdir) {
  std::u16string directory =
      tmpdir != nullptr && *tmpdir != 0 ? Utf8ToUtf16(tmpdir) : u"/tmp";
  if (directory.back() != u'/') directory += u'/';
  return directory;
}

DWORD CopyTempPath(const std::u16string& directory, DWORD buffer_length,
                   LPWSTR buffer) {
  if (directory.size() > kLongestPath) return 0;
  if (directory.size() + 1 > buffer_length) {
    return static_cast<DWORD>(directory.size() + 1);
  }
  std::copy(directory.begin(), directory.end(), buffer);
  buffer[directory.size()] = 0;
  return static_cast<DWORD>(directory.size());
}
