// Writing the report through this platform's real calls: Windows' own under
// Wine, the stand-in's natively.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/collision_report.h"
#include "expected_report.h"
#include "test_directory.h"

namespace setup_processes {
namespace {

namespace fs = std::filesystem;

TEST(ReportFileTest, WritesExactBytes) {
  TestDirectory directory;
  const auto report = directory.path() / "report.txt";
  const CollidingProcessSet holders = {u"b.exe", u"B.exe", u"\u00E9.exe"};
  WriteCollisionReport(ToWide(report).c_str(), holders);
  EXPECT_EQ(ReadBytes(report), EncodeCollisionReport(holders));
  EXPECT_EQ(ReadBytes(report).substr(0, 4), std::string("B\0.\0", 4))
      << "no byte-order mark, no narrowing of the name";
}

TEST(ReportFileTest, ReplacesALongerEarlierReport) {
  TestDirectory directory;
  const auto report = directory.path() / "report.txt";
  WriteBytes(report, Utf16le("first.exe\nsecond.exe\nthird.exe\n"));
  WriteCollisionReport(ToWide(report).c_str(), {u"x.exe"});
  EXPECT_EQ(ReadBytes(report), Utf16le("x.exe\n"));

  WriteCollisionReport(ToWide(report).c_str(), {});
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(fs::file_size(report), 0u);
}

TEST(ReportFileTest, FailedOpenWritesNothing) {
  TestDirectory directory;
  const auto report = directory.path() / "missing" / "report.txt";
  WriteCollisionReport(ToWide(report).c_str(), {u"x.exe"});
  EXPECT_FALSE(fs::exists(directory.path() / "missing"));
}

// Whatever sits at the report's name is replaced, never written through.
TEST(ReportFileTest, NeverWritesThroughALink) {
  struct Case {
    const char* why;
    void (*plant)(const fs::path& victim, const fs::path& report);
  };
  const Case cases[] = {
    {"hard link to another file",
     [](const fs::path& victim, const fs::path& report) {
       fs::create_hard_link(victim, report);
     }},
#if !defined(_WIN32)
    // Making symbolic links takes a privilege on Windows.
    {"symbolic link to another file",
     [](const fs::path& victim, const fs::path& report) {
       fs::create_symlink(victim, report);
     }},
    {"symbolic link to a file not there yet",
     [](const fs::path& victim, const fs::path& report) {
       fs::remove(victim);
       fs::create_symlink(victim, report);
     }},
#endif
  };
  for (const Case& c : cases) {
    TestDirectory directory;
    const fs::path victim = directory.path() / "victim.txt";
    const fs::path report = directory.path() / "report.txt";
    WriteBytes(victim, "victim's bytes");
    c.plant(victim, report);
    const bool victim_was_there = fs::exists(victim);
    WriteCollisionReport(ToWide(report).c_str(), {u"x.exe"});
    EXPECT_EQ(ReadBytes(report), Utf16le("x.exe\n")) << c.why;
    EXPECT_FALSE(fs::is_symlink(report)) << c.why;
    if (victim_was_there) {
      EXPECT_EQ(ReadBytes(victim), "victim's bytes") << c.why;
    } else {
      EXPECT_FALSE(fs::exists(victim)) << c.why << ": a link was followed";
    }
  }
}

TEST(ReportFileTest, DirectoryAtTheNameStays) {
  TestDirectory directory;
  const fs::path report = directory.path() / "report.txt";
  fs::create_directories(report);
  WriteBytes(report / "inside", "kept");
  WriteCollisionReport(ToWide(report).c_str(), {u"x.exe"});
  EXPECT_TRUE(fs::is_directory(report));
  EXPECT_EQ(ReadBytes(report / "inside"), "kept");
}

TEST(ReportFileTest, RemovingLeavesNoReport) {
  TestDirectory directory;
  const fs::path report = directory.path() / "report.txt";
  WriteBytes(report, Utf16le("stale.exe\n"));
  RemoveCollisionReport(ToWide(report).c_str());
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace setup_processes
