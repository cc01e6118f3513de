// Fuzzes the report reader that the installer kits use against the grammar
// as the tests state it, and the writer's lines back through the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/report_format.h"
#include "expected_report.h"

namespace {

std::string Written(const std::vector<WideString>& names) {
  std::string bytes;
  for (const WideString& name : names) {
    setup_processes::AppendReportLine(name, bytes);
  }
  return bytes;
}

// The reader's answer must be the grammar's: the same verdict, the same
// names, and none at all for bytes that are no report.
void ExpectReadAsTheGrammarSays(const std::string& bytes) {
  std::vector<WideString> expected;
  const bool report = ReferenceReportNames(bytes, expected);
  std::vector<std::u16string> names = {u"left over"};
  if (setup_processes::ParseCollisionReport(bytes, names) != report) {
    __builtin_trap();
  }
  if (names.size() != expected.size()) __builtin_trap();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != expected[i]) __builtin_trap();
  }
  // A report is the writer's lines of its own names, byte for byte.
  if (report && Written(expected) != bytes) __builtin_trap();
}

}  // namespace

// Input: the report's bytes. Random bytes are seldom a report, so their lines
// are also written as names and read back, which reaches the accepting paths:
// the reader must give back exactly the names when each is one a report may
// hold, and refuse the whole when any is not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ExpectReadAsTheGrammarSays(bytes);

  const std::vector<WideString> lines = ReportLines(bytes);
  bool all_names = true;
  for (const WideString& line : lines) {
    all_names = all_names && IsReportName(line);
  }
  std::vector<std::u16string> names = {u"left over"};
  if (setup_processes::ParseCollisionReport(Written(lines), names) !=
      all_names) {
    __builtin_trap();
  }
  const std::vector<std::u16string> expected =
      all_names ? std::vector<std::u16string>(lines.begin(), lines.end())
                : std::vector<std::u16string>();
  if (names != expected) __builtin_trap();
  return 0;
}
