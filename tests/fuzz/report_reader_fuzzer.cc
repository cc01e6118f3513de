// Fuzzes the report's reader, which the MSI action uses, against the report's
// grammar stated plainly here, and the writer's lines back through the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/report_format.h"

namespace {

using Names = std::vector<std::u16string>;

// The bytes split at each unit 000A into lines, as the grammar reads them.
// Text after the last line feed is a line too, and an odd last byte a unit
// of its own, so that only a report gives its own bytes back.
Names Lines(const std::string& bytes) {
  Names lines(1);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high =
        i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    const auto unit = static_cast<char16_t>(low | high << 8);
    if (unit == u'\n' && i + 1 < bytes.size()) {
      lines.emplace_back();
    } else {
      lines.back() += unit;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Each name's units low byte first, each followed by 0A 00.
std::string Report(const Names& names) {
  std::string bytes;
  for (const std::u16string& name : names) {
    for (const char16_t unit : name + u'\n') {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
  }
  return bytes;
}

// A name a line may hold: not empty, no unit 0000 or 000A, and not starting
// with FEFF, which a reader would take for a byte-order mark.
bool IsName(const std::u16string& name) {
  return !name.empty() && name.front() != u'\uFEFF' &&
         name.find(u'\0') == std::u16string::npos &&
         name.find(u'\n') == std::u16string::npos;
}

bool AllNames(const Names& names) {
  for (const std::u16string& name : names) {
    if (!IsName(name)) return false;
  }
  return true;
}

// The reader must say what the grammar says, giving the names of a report
// and none at all for bytes that are no report.
void ExpectRead(const std::string& bytes, bool report, const Names& expected) {
  Names names = {u"left over"};
  if (setup_processes::ParseCollisionReport(bytes, names) != report) {
    __builtin_trap();
  }
  if (names != (report ? expected : Names())) __builtin_trap();
}

std::string Written(const Names& names) {
  std::string bytes;
  for (const std::u16string& name : names) {
    setup_processes::AppendReportLine(name, bytes);
  }
  return bytes;
}

}  // namespace

// Input: the report's bytes. They are a report exactly when they are the
// report of their own lines and each line is a name. Random bytes seldom
// are, so their lines are also written as names and read back, which reaches
// the accepting paths: the reader must give back exactly those names when
// each is one a report may hold, and refuse the whole when any is not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Names lines = Lines(bytes);
  const bool report = Report(lines) == bytes && AllNames(lines);
  ExpectRead(bytes, report, lines);
  // The writer's lines are the grammar's.
  if (report && Written(lines) != bytes) __builtin_trap();
  ExpectRead(Written(lines), AllNames(lines), lines);
  return 0;
}
