// What the tests hold the tool to, written once: the report's bytes and the
// matching rule stated plainly, apart from the core's own code; the report's
// name is its contract's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/report_format.h"
#include "inspection/collision_types.h"

namespace setup_processes {

// ASCII text as code units, for names built from numbers and the like.
inline WideString AsciiUnits(const std::string& ascii) {
  return WideString(ascii.begin(), ascii.end());
}

// The units little-endian, low byte first, as the report stores them.
inline std::string Utf16leBytes(const WideString& units) {
  std::string bytes;
  for (const WCHAR unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

inline std::string Utf16le(const std::string& ascii) {
  return Utf16leBytes(AsciiUnits(ascii));
}

// The report of these names, in the order given, each followed by a line
// feed alone. Any container of WideString: a set gives the report's order.
template <typename Names>
std::string ReportBytes(const Names& names) {
  std::string bytes;
  for (const WideString& name : names) {
    bytes += Utf16leBytes(name + WCHAR{'\n'});
  }
  return bytes;
}

// The matching rule: A-Z fold to a-z, every other unit stays as it is.
inline WCHAR FoldAsciiCase(WCHAR unit) {
  return unit >= WCHAR{'A'} && unit <= WCHAR{'Z'}
             ? static_cast<WCHAR>(unit - WCHAR{'A'} + WCHAR{'a'})
             : unit;
}

// Whether the name occurs anywhere in the path under that fold.
inline bool ReferenceContains(WideString path, WideString name) {
  for (WCHAR& unit : path) unit = FoldAsciiCase(unit);
  for (WCHAR& unit : name) unit = FoldAsciiCase(unit);
  return path.find(name) != WideString::npos;
}

}  // namespace setup_processes
