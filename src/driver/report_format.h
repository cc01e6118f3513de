// The collision report's contract, stated once: the module it is about, its
// file name, its bytes, and a reader that accepts exactly what the tool writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace setup_processes {

// The report names the processes with a module of this name loaded.
inline constexpr char16_t kTargetModuleName[] = u"Vellicor.dll";

// Placed directly in the temporary-files directory of whoever runs the tool.
inline constexpr char16_t kReportFileName[] =
    u"OrvInstallerCollidingProcesses.txt";

// The report's grammar: zero or more lines, each a non-empty name of UTF-16
// code units other than 0000 and 000A that does not start with FEFF (a
// byte-order mark), followed by the unit 000A; every unit stored as two bytes,
// low byte first; nothing before the first line or after the last line feed.
// The tool writes its names sorted and distinct; readers do not rely on that.
inline constexpr char16_t kReportLineEnd = u'\n';
inline constexpr char16_t kByteOrderMark = u'\uFEFF';

// Appends one line of the report: the name's units, then the line feed.
// Units is any string of 16-bit code units.
template <typename Units>
void AppendReportLine(const Units& name, std::string& bytes) {
  const auto append = [&bytes](char16_t unit) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  };
  for (const auto unit : name) append(static_cast<char16_t>(unit));
  append(kReportLineEnd);
}

// Splits a report into its names. False, leaving NAMES empty, for any bytes
// the grammar above does not produce: a cut, padded or foreign file must read
// as "unknown", never as a shorter list.
inline bool ParseCollisionReport(std::string_view bytes,
                                 std::vector<std::u16string>& names) {
  names.clear();
  if (bytes.size() % 2 != 0) return false;
  std::vector<std::u16string> parsed;
  std::u16string name;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto unit =
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                              static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit == 0) return false;
    if (unit != kReportLineEnd) {
      if (name.empty() && unit == kByteOrderMark) return false;
      name.push_back(unit);
      continue;
    }
    if (name.empty()) return false;
    parsed.push_back(std::move(name));
    name.clear();
  }
  // A name without its line feed means the report was cut short.
  if (!name.empty()) return false;
  names.swap(parsed);
  return true;
}

}  // namespace setup_processes
