// Handing UTF-8 text from Linux to callers that want Windows' UTF-16 answers.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform_api.h"

namespace setup_processes {

// Appends the UTF-16 of the UTF-8 text; invalid bytes become U+FFFD.
void AppendAsUtf16(std::string_view utf8, std::u16string& out);

// The UTF-8 name answered as K32GetModuleFileNameExW answers it.
DWORD CopyTruncatedName(std::string_view utf8, WCHAR* buffer, DWORD size);

// The directory for temporary files: the TMPDIR value when there is one, else
// /tmp; always ending in '/'.
std::u16string TempDirectoryFor(const char* tmpdir);

}  // namespace setup_processes
