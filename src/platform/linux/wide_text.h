// Handing UTF-8 text from Linux to callers that want Windows' UTF-16 answers.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform_api.h"

// Appends the UTF-16 of the UTF-8 text; invalid bytes become U+FFFD.
void AppendAsUtf16(std::string_view utf8, std::u16string& out);

// What GetModuleFileNameExW does with a name: the whole name and a zero when
// they fit, returning the name's length; otherwise, as Windows has done since
// Vista, size - 1 units and a zero, returning size. 0 when size is 0.
DWORD CopyTruncatedName(std::string_view utf8, LPWSTR buffer, DWORD size);

// The directory for temporary files: the TMPDIR value when there is one, else
// /tmp; always ending in '/'.
std::u16string TempDirectoryFor(const char* tmpdir);

// What GetTempPathW answers for that directory: its length without the zero
// when it fits with the zero, else the size that would fit, zero included.
// 0, a failure, for a directory longer than any path Windows hands out.
DWORD CopyTempPath(const std::u16string& directory, DWORD buffer_length,
                   LPWSTR buffer);
