// The report's bytes, and writing them through the C runtime's wide open.
#include "driver/collision_report.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_report.h"
#include "test_directory.h"

namespace {

struct EncodeCase {
  const char* why;
  CollidingProcessSet holders;
  std::string bytes;
};

const EncodeCase kEncodeCases[] = {
    {"no holder gives no bytes", {}, ""},
    {"one name, line feed alone", {WIDE("a.exe")}, Utf16le("a.exe\n")},
    // Code-unit order: upper case before lower, a prefix before the longer.
    {"names differing in case are both kept, upper first",
     {WIDE("app.exe"), WIDE("App.exe")},
     Utf16le("App.exe\napp.exe\n")},
    {"prefix sorts first",
     {WIDE("ab.exe"), WIDE("ab"), WIDE("a")},
     Utf16le("a\nab\nab.exe\n")},
    // Units above 0x7F are written low byte first, and order as unsigned.
    {"non-ASCII units little-endian and after ASCII",
     {WIDE("\u4E2D.exe"), WIDE("\u00E9.exe"), WIDE("z.exe")},
     Utf16le("z.exe\n") + std::string("\xE9\x00", 2) + Utf16le(".exe\n") +
         std::string("\x2D\x4E", 2) + Utf16le(".exe\n")},
    {"surrogate pair kept as two units",
     {WIDE("\U0001F600")},
     std::string("\x3D\xD8\x00\xDE\x0A\x00", 6)},
};

TEST(CollisionReportTest, EncodeTable) {
  for (const EncodeCase& c : kEncodeCases) {
    EXPECT_EQ(EncodeCollisionReport(c.holders), c.bytes) << c.why;
  }
}

TEST(CollisionReportTest, WritesExactBytesThroughTheRuntime) {
  TestDirectory directory;
  const auto report = directory.path() / "report.txt";
  const CollidingProcessSet holders = {WIDE("b.exe"), WIDE("B.exe"),
                                       WIDE("\u00E9.exe")};
  WriteCollisionReport(ToWide(report).c_str(), holders);
  EXPECT_EQ(ReadBytes(report), EncodeCollisionReport(holders));
  EXPECT_EQ(ReadBytes(report).substr(0, 4), std::string("B\0.\0", 4))
      << "no byte-order mark, no narrowing of the name";
}

TEST(CollisionReportTest, TruncatesALongerEarlierReport) {
  TestDirectory directory;
  const auto report = directory.path() / "report.txt";
  WriteBytes(report, Utf16le("first.exe\nsecond.exe\nthird.exe\n"));
  WriteCollisionReport(ToWide(report).c_str(), {WIDE("x.exe")});
  EXPECT_EQ(ReadBytes(report), Utf16le("x.exe\n"));

  WriteCollisionReport(ToWide(report).c_str(), {});
  EXPECT_TRUE(std::filesystem::exists(report));
  EXPECT_EQ(std::filesystem::file_size(report), 0u);
}

TEST(CollisionReportTest, FailedOpenWritesNothing) {
  TestDirectory directory;
  const auto report = directory.path() / "missing" / "report.txt";
  WriteCollisionReport(ToWide(report).c_str(), {WIDE("x.exe")});
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "missing"));
}

}  // namespace
