// The list of found processes: the tool's form round trip, and the reader
// refusing everything else.
#include "driver/found_processes_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_report.h"

namespace setup_processes {
namespace {

std::string Shown(const std::vector<FoundProcessLine>& lines) {
  std::string shown;
  for (const FoundProcessLine& line : lines) {
    shown += std::to_string(line.process_id) + "/" +
             std::to_string(line.creation_time) + "/";
    for (const char16_t unit : line.image_name) {
      shown += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : "?";
    }
    shown += ";";
  }
  return shown;
}

TEST(FoundProcessesFormatTest, WriterAndReaderAgree) {
  const std::vector<FoundProcessLine> lines = {
      {4294967295u, 18446744073709551615ull, u"A b.exe"},
      {7, 133000000000000000ull, u"a.exe"},
      {9, 1, u"a.exe"},
      {1, 2, u"\u00e9\r.exe"},
  };
  const std::string bytes = EncodeFoundProcesses(lines);
  EXPECT_EQ(bytes.substr(0, 2 * 11), Utf16leBytes(u"4294967295 "));
  std::vector<FoundProcessLine> read;
  ASSERT_TRUE(ParseFoundProcesses(bytes, read));
  EXPECT_EQ(Shown(read), Shown(lines));
  EXPECT_TRUE(ParseFoundProcesses("", read));
  EXPECT_TRUE(read.empty());
}

// Anything the tool never writes is no list: the reader gives nothing.
TEST(FoundProcessesFormatTest, ReaderTakesOnlyTheToolsForm) {
  struct Case {
    const char* why;
    std::string bytes;
  };
  const Case cases[] = {
      // The report's own rules.
      {"no line feed at the end", Utf16leBytes(u"1 2 a.exe")},
      {"odd length", Utf16leBytes(u"1 2 a.exe\n") + "x"},
      {"zero unit", Utf16leBytes(std::u16string(u"1 2 a\0.exe\n", 11))},
      {"empty line", Utf16leBytes(u"1 2 a.exe\n\n")},
      // Numbers: decimal, no sign, no leading zero, not zero, in range.
      {"no name", Utf16leBytes(u"1 2 \n")},
      {"name missing its space", Utf16leBytes(u"1 2\n")},
      {"one number", Utf16leBytes(u"1 a.exe\n")},
      {"ID zero", Utf16leBytes(u"0 2 a.exe\n")},
      {"leading zero", Utf16leBytes(u"01 2 a.exe\n")},
      {"creation time zero", Utf16leBytes(u"1 0 a.exe\n")},
      {"sign", Utf16leBytes(u"+1 2 a.exe\n")},
      {"hex", Utf16leBytes(u"0x1 2 a.exe\n")},
      {"ID past 32 bits", Utf16leBytes(u"4294967296 2 a.exe\n")},
      {"time past 64 bits", Utf16leBytes(u"1 18446744073709551616 a.exe\n")},
      {"time of 21 digits", Utf16leBytes(u"1 100000000000000000000 a.exe\n")},
      {"two spaces", Utf16leBytes(u"1  2 a.exe\n")},
      {"tab for a space", Utf16leBytes(u"1\t2 a.exe\n")},
      {"digits beyond ASCII", Utf16leBytes(u"\uff11 2 a.exe\n")},
      {"byte-order mark before the name", Utf16leBytes(u"1 2 \ufeffa.exe\n")},
      {"byte-order mark first", Utf16leBytes(u"\ufeff1 2 a.exe\n")},
      // Order: by name, then ID, each line once.
      {"names out of order", Utf16leBytes(u"1 2 b.exe\n2 2 a.exe\n")},
      {"IDs out of order", Utf16leBytes(u"2 2 a.exe\n1 2 a.exe\n")},
      {"a line twice", Utf16leBytes(u"1 2 a.exe\n1 2 a.exe\n")},
      {"one ID twice under a name", Utf16leBytes(u"1 2 a.exe\n1 3 a.exe\n")},
  };
  for (const Case& c : cases) {
    std::vector<FoundProcessLine> read = {{1, 1, u"stale"}};
    EXPECT_FALSE(ParseFoundProcesses(c.bytes, read)) << c.why;
    EXPECT_TRUE(read.empty()) << c.why;
  }
  // Names may hold spaces: only the first two split.
  std::vector<FoundProcessLine> read;
  ASSERT_TRUE(ParseFoundProcesses(Utf16leBytes(u"1 2 3 4.exe\n"), read));
  EXPECT_EQ(Shown(read), "1/2/3 4.exe;");
}

}  // namespace
}  // namespace setup_processes
