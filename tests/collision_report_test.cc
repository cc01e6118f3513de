// The report's bytes, whatever the platform.
#include "driver/collision_report.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_report.h"

namespace setup_processes {
namespace {

struct EncodeCase {
  const char* why;
  CollidingProcessSet holders;
  std::string bytes;
};

const EncodeCase kEncodeCases[] = {
    {"no holder gives no bytes", {}, ""},
    {"one name, line feed alone", {u"a.exe"}, Utf16le("a.exe\n")},
    // Code-unit order: upper case before lower, a prefix before the longer.
    {"names differing in case are both kept, upper first",
     {u"app.exe", u"App.exe"},
     Utf16le("App.exe\napp.exe\n")},
    {"prefix sorts first",
     {u"ab.exe", u"ab", u"a"},
     Utf16le("a\nab\nab.exe\n")},
    // Units above 0x7F are written low byte first, and order as unsigned.
    {"non-ASCII units little-endian and after ASCII",
     {u"\u4E2D.exe", u"\u00E9.exe", u"z.exe"},
     Utf16le("z.exe\n") + std::string("\xE9\x00", 2) + Utf16le(".exe\n") +
         std::string("\x2D\x4E", 2) + Utf16le(".exe\n")},
    {"surrogate pair kept as two units",
     {u"\U0001F600"},
     std::string("\x3D\xD8\x00\xDE\x0A\x00", 6)},
};

TEST(CollisionReportTest, EncodeTable) {
  for (const EncodeCase& c : kEncodeCases) {
    EXPECT_EQ(EncodeCollisionReport(c.holders), c.bytes) << c.why;
  }
}

}  // namespace
}  // namespace setup_processes
