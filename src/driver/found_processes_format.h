// The list of the exact processes behind the report's names: how a caller
// asks for it, where the tool writes it, its bytes, and a reader that
// accepts exactly what the tool writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/report_format.h"

namespace setup_processes {

// Present in the tool's environment with the value "1": the tool writes the
// list too. Only a caller that builds the tool's environment block sets it
// (the installers' check); run by hand the tool writes its report alone.
inline constexpr char16_t kFoundProcessesRequest[] =
    u"SETUP_PROCESSES_FOUND_PROCESSES";

// Beside the report, in the same temporary-files directory.
inline constexpr char16_t kFoundProcessesFileName[] =
    u"OrvInstallerCollidingIds.txt";

// One process: its ID and creation time (GetProcessTimes, 100-nanosecond
// intervals since 1601), which together no later process shares, and its
// image name exactly as the report holds it.
struct FoundProcessLine {
  std::uint32_t process_id = 0;
  std::uint64_t creation_time = 0;
  std::u16string image_name;
};

// The grammar: the report's (UTF-16LE units, two bytes each, low first;
// every line ended by 000A, nothing after the last), each line the process
// ID in decimal, one space, the creation time in decimal, one space, then
// the image name under the report's rule for a name. Numbers have no sign
// and no leading zero, are not zero, and fit their 32 and 64 bits. Lines
// are strictly ascending by name (code units), then ID, so none repeats.
// The tool writes exactly this; zero bytes when it found nothing.

// The list's bytes for LINES, which must already be in the grammar's order.
inline std::string EncodeFoundProcesses(
    const std::vector<FoundProcessLine>& lines) {
  std::string bytes;
  for (const FoundProcessLine& line : lines) {
    const std::string numbers = std::to_string(line.process_id) + ' ' +
                                std::to_string(line.creation_time) + ' ';
    std::u16string text(numbers.begin(), numbers.end());
    text += line.image_name;
    AppendReportLine(text, bytes);
  }
  return bytes;
}

namespace found_processes_detail {

// The decimal number at the start of TEXT up to a space, at most LARGEST;
// TEXT then starts after the space.
inline bool TakeNumber(std::u16string_view& text, std::uint64_t largest,
                       std::uint64_t& value) {
  const std::size_t space = text.find(u' ');
  if (space == 0 || space == std::u16string_view::npos || space > 20 ||
      text[0] == u'0') {
    return false;
  }
  value = 0;
  for (std::size_t i = 0; i < space; ++i) {
    const char16_t unit = text[i];
    if (unit < u'0' || unit > u'9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(unit - u'0');
    if (value > (largest - digit) / 10) return false;
    value = value * 10 + digit;
  }
  text.remove_prefix(space + 1);
  return true;
}

}  // namespace found_processes_detail

// Splits a list into its lines. False, leaving LINES empty, for any bytes
// the grammar above does not produce.
inline bool ParseFoundProcesses(std::string_view bytes,
                                std::vector<FoundProcessLine>& lines) {
  lines.clear();
  std::vector<std::u16string> texts;
  // The report's reader checks the units, the line ends and the names' first
  // unit; what it gives back are whole lines.
  if (!ParseCollisionReport(bytes, texts)) return false;
  std::vector<FoundProcessLine> parsed;
  for (const std::u16string& whole : texts) {
    std::u16string_view text = whole;
    std::uint64_t id = 0, created = 0;
    if (!found_processes_detail::TakeNumber(text, 0xFFFFFFFFu, id) ||
        !found_processes_detail::TakeNumber(text, ~std::uint64_t{0}, created) ||
        text.empty() || text[0] == kByteOrderMark) {
      return false;
    }
    FoundProcessLine line{static_cast<std::uint32_t>(id), created,
                          std::u16string(text)};
    if (!parsed.empty()) {
      const FoundProcessLine& last = parsed.back();
      const bool ascending = last.image_name < line.image_name ||
                             (last.image_name == line.image_name &&
                              last.process_id < line.process_id);
      if (!ascending) return false;
    }
    parsed.push_back(std::move(line));
  }
  lines.swap(parsed);
  return true;
}

}  // namespace setup_processes
