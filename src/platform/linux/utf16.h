// Conversions between the core's UTF-16 and the UTF-8 that Linux speaks.
#pragma once

#include <string>
#include <string_view>

// Lone surrogates become U+FFFD, so any sequence of units yields a path.
std::string Utf16ToUtf8(std::u16string_view text);

// Invalid or truncated sequences become U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view text);
