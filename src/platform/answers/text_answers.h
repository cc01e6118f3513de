// How Windows fits its text answers into the caller's buffer, for the
// stand-in and the tests' fake, which answer in its place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/platform_api.h"

namespace setup_processes {

// K32GetModuleFileNameExW: the whole name and a zero when they fit, answering
// the name's length; otherwise, as Windows has done since Vista, size - 1
// units and a zero, answering size. 0 when size is 0. Units: any string of
// code units, ASCII chars included.
template <typename Units>
DWORD AnswerModuleFileName(const Units& name, WCHAR* buffer, DWORD size) {
  if (size == 0) return 0;
  const std::size_t fit = std::min<std::size_t>(name.size(), size - 1);
  std::copy_n(name.begin(), fit, buffer);
  buffer[fit] = 0;
  return name.size() < size ? static_cast<DWORD>(name.size()) : size;
}

// A path answer, as GetTempPathW, GetLongPathNameW and
// GetFinalPathNameByHandleW give it: the length without the zero when it
// fits with the zero, else the size it needs, zero included. 0, a failure,
// for a path longer than any Windows hands out.
inline DWORD AnswerPath(std::u16string_view path, DWORD buffer_length,
                        WCHAR* buffer) {
  constexpr std::size_t kLongestPath = 32767;
  if (path.size() > kLongestPath) return 0;
  if (path.size() + 1 > buffer_length) {
    return static_cast<DWORD>(path.size() + 1);
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

inline DWORD AnswerTempPath(std::u16string_view directory, DWORD buffer_length,
                            WCHAR* buffer) {
  return AnswerPath(directory, buffer_length, buffer);
}

}  // namespace setup_processes
