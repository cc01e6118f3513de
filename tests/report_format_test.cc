// The report's reader: the tool's own form, and what it never writes.
#include "driver/report_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) {
    narrow += unit < 0x80 ? std::string(1, static_cast<char>(unit))
                          : "<" + std::to_string(unit) + ">";
  }
  return narrow;
}

// The rule every case follows: each line is a non-empty name of units other
// than 0000 and 000A, followed by one 0A 00; nothing else is in the file; and
// no name starts with a byte-order mark (FEFF). Bytes that break any part
// give no names at all.
TEST(ReportFormatTest, ReaderTakesOnlyTheToolsForm) {
  struct {
    const char* name;
    std::string bytes;
    bool parses;
    std::vector<std::u16string> names;
  } const cases[] = {
      // The tool's form: every name ended by 0A 00, nothing more.
      {"no names", "", true, {}},
      {"one name", std::string("a\0\n\0", 4), true, {u"a"}},
      {"two names", std::string("a\0\n\0B\0c\0\n\0", 10), true, {u"a", u"Bc"}},
      // A line feed is the unit 000A alone, not any byte 0A.
      {"0A as a high byte", std::string("\x01\x0a\n\0", 4), true, {u"\u0a01"}},
      {"non-ASCII unit", std::string("\xe9\x00\n\0", 4), true, {u"\u00e9"}},
      // What only a cut or foreign file holds.
      {"odd length", std::string("a\0\n\0x", 5), false, {}},
      {"last name without line feed", std::string("a\0\n\0b\0", 6), false, {}},
      {"empty name", std::string("a\0\n\0\n\0", 6), false, {}},
      {"empty first line", std::string("\n\0a\0\n\0", 6), false, {}},
      {"zero unit inside a name", std::string("a\0\0\0b\0\n\0", 8), false, {}},
      {"byte-order mark",
       std::string("\xff\xfe"
                   "a\0\n\0",
                   6),
       false,
       {}},
      {"byte-order mark on a later line",
       std::string("a\0\n\0\xff\xfe"
                   "b\0\n\0",
                   10),
       false,
       {}},
      {"carriage return kept as part of a name",
       std::string("a\0\r\0\n\0", 6),
       true,
       {u"a\r"}},
      // Every line feed ends a line, whatever follows it.
      {"names starting with tab and carriage return",
       std::string("\t\0a\0\n\0\r\0b\0\n\0", 12),
       true,
       {u"\ta", u"\rb"}},
      {"empty line before a carriage return",
       std::string("\n\0\r\0b\0\n\0", 8),
       false,
       {}},
      {"a line feed alone", std::string("\n\0", 2), false, {}},
      {"one byte", std::string("a", 1), false, {}},
      {"zero unit after the last line",
       std::string("a\0\n\0\0\0", 6),
       false,
       {}},
      {"zero unit first", std::string("\0\0a\0\n\0", 6), false, {}},
      // 0A as the high byte is the unit 0A00, a name's unit.
      {"unit 0A00", std::string("\0\x0a\n\0", 4), true, {u"\u0a00"}},
      // Only a name's first unit may not be the mark.
      {"byte-order mark inside a name",
       std::string("a\0\xff\xfe\n\0", 6),
       true,
       {u"a\ufeff"}},
      {"byte-order mark alone on a line",
       std::string("\xff\xfe\n\0", 4),
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> names = {u"left over"};
    EXPECT_EQ(setup_processes::ParseCollisionReport(c.bytes, names), c.parses);
    if (!c.parses) {
      EXPECT_TRUE(names.empty()) << "a failed parse must give no names";
      continue;
    }
    ASSERT_EQ(names.size(), c.names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(Narrow(names[i]), Narrow(c.names[i]));
    }
  }
}

}  // namespace
