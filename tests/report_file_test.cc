// Writing the report through this platform's real calls: Windows' own under
// Wine, the stand-in's natively.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "driver/collision_report.h"
#include "expected_report.h"
#include "held_reader.h"
#include "test_directory.h"

namespace setup_processes {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr bool kIsWindows = true;
#else
constexpr bool kIsWindows = false;
#endif

// Ways to put a link to another file at the report's name, for the tables
// of the cases below.
void PlantHardLink(const fs::path& other, const fs::path& report) {
  fs::create_hard_link(other, report);
}
#if !defined(_WIN32)
// Making symbolic links takes a privilege on Windows.
void PlantSymbolicLink(const fs::path& other, const fs::path& report) {
  fs::create_symlink(other, report);
}
#endif

// A table row: why, and what is put at the report's name.
struct LinkCase {
  const char* why;
  void (*plant)(const fs::path& victim, const fs::path& report);
};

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
  const LinkCase cases[] = {
    {"hard link to another file", PlantHardLink},
#if !defined(_WIN32)
    // Making symbolic links takes a privilege on Windows.
    {"symbolic link to another file", PlantSymbolicLink},
    {"symbolic link to a file not there yet",
     [](const fs::path& victim, const fs::path& report) {
       fs::remove(victim);
       fs::create_symlink(victim, report);
     }},
#endif
  };
  for (const LinkCase& c : cases) {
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

// Only a plain file with exactly one name is opened to be written in place;
// the check is the handle's, so it holds for what the handle writes.
TEST(ReportFileTest, OpensInPlaceOnlyAPlainFileOfOneLink) {
  struct Case {
    const char* why;
    void (*plant)(const fs::path& other, const fs::path& report);
    bool in_place;
  };
  const Case cases[] = {
    {"a plain file",
     [](const fs::path&, const fs::path& report) {
       WriteBytes(report, "earlier");
     },
     true},
    {"nothing there", [](const fs::path&, const fs::path&) {}, false},
    {"a hard link to another file", PlantHardLink, false},
    {"a directory",
     [](const fs::path&, const fs::path& report) {
       fs::create_directory(report);
     },
     false},
#if !defined(_WIN32)
    {"a symbolic link to another file", PlantSymbolicLink, false},
    // The file is plain, but the path reaches it through a linked directory.
    {"a plain file behind a linked directory",
     [](const fs::path& other, const fs::path& report) {
       const fs::path real = other.parent_path() / "real";
       fs::create_directory(real);
       WriteBytes(real / "report.txt", "earlier");
       fs::create_directory_symlink(real, report.parent_path() / "linked");
     },
     false},
#endif
  };
  for (const Case& c : cases) {
    TestDirectory directory;
    // Written in place only where the path has no link on the way.
    const fs::path base = fs::canonical(directory.path());
    const fs::path other = base / "other.txt";
    const fs::path report = base / "report.txt";
    WriteBytes(other, "other's bytes");
    c.plant(other, report);
    // Through the linked directory where a case made one.
    const fs::path linked = base / "linked" / "report.txt";
    const fs::path opened_path =
        fs::exists(fs::symlink_status(linked.parent_path())) ? linked : report;
    const HANDLE opened = OpenReportInPlace(ToWide(opened_path).c_str());
    EXPECT_EQ(opened != INVALID_HANDLE_VALUE, c.in_place) << c.why;
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
  }
}

// A reader of the earlier report, as an installer or a scanner still holding
// it. Sharing writing lets the run write the report in place; without that,
// nothing is written and the earlier report stays. Linux locks nobody out.
TEST(ReportFileTest, ReaderHoldingTheEarlierReport) {
  struct Case {
    const char* why;
    ReaderSharing sharing;
    bool replaced;
  };
  constexpr bool kLocks = kIsWindows;
  const Case cases[] = {
      {"shares reading, writing and deletion", ReaderSharing::kEverything,
       true},
      {"shares reading and writing, not deletion",
       ReaderSharing::kReadingWriting, true},
      {"shares reading only", ReaderSharing::kReading, !kLocks},
      {"shares nothing", ReaderSharing::kNothing, !kLocks},
  };
  const std::string earlier = Utf16le("earlier.exe\nlonger-earlier.exe\n");
  for (const Case& c : cases) {
    TestDirectory directory;
    const fs::path report = fs::canonical(directory.path()) / "report.txt";
    WriteBytes(report, earlier);
    {
      HeldReader reader(report, c.sharing);
      ASSERT_TRUE(reader.is_open()) << c.why;
      WriteCollisionReport(ToWide(report).c_str(), {u"x.exe"});
      // What the reader holds is the file at the name: written in place.
      EXPECT_EQ(reader.ReadAll(), c.replaced ? Utf16le("x.exe\n") : earlier)
          << c.why;
    }
    EXPECT_EQ(ReadBytes(report), c.replaced ? Utf16le("x.exe\n") : earlier)
        << c.why;
  }
}

// The name re-pointed at another file after the check: the write goes
// through the checked handle, never to what the name now points at. The
// handle shares deletion (a reader may hold the file for its removal, as a
// kit's check does), so the name may go while it is held; Windows keeps
// the name taken until the last handle closes, so the link is planted
// only elsewhere.
TEST(ReportFileTest, NameRepointedAfterTheCheckIsNotWrittenThrough) {
  const LinkCase cases[] = {
    {"hard link to another file", PlantHardLink},
#if !defined(_WIN32)
    {"symbolic link to another file", PlantSymbolicLink},
#endif
  };
  for (const LinkCase& c : cases) {
    TestDirectory directory;
    const fs::path base = fs::canonical(directory.path());
    const fs::path victim = base / "victim.txt";
    const fs::path report = base / "report.txt";
    WriteBytes(victim, "victim's bytes");
    WriteBytes(report, Utf16le("earlier.exe\n"));
    const HANDLE checked = OpenReportInPlace(ToWide(report).c_str());
    ASSERT_NE(checked, INVALID_HANDLE_VALUE) << c.why;
    std::error_code error;
    fs::remove(report, error);
    ASSERT_FALSE(error) << c.why;
    if (!kIsWindows) c.plant(victim, report);
    EXPECT_EQ(WriteReportInPlace(checked, Utf16le("x.exe\n")),
              InPlaceWrite::kWritten)
        << c.why;
    EXPECT_EQ(ReadBytes(victim), "victim's bytes") << c.why;
  }
}

#if !defined(_WIN32)
// In a sticky shared directory another user may put a file at the report's
// name, to read or empty what the tool writes: it is never written into.
// The name is removed and the report created anew; the planted file, which
// the other user still holds open, keeps its bytes. Only root can make
// such a file for another user.
TEST(ReportFileTest, AnotherUsersFileAtTheNameIsReplaced) {
  if (geteuid() != 0) return;
  TestDirectory directory;
  ASSERT_EQ(chmod(directory.path().c_str(), 01777), 0);
  const fs::path report = directory.path() / "report.txt";
  WriteBytes(report, "planted");
  ASSERT_EQ(chown(report.c_str(), 65534, 65534), 0);
  const int planted = open(report.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(planted, 0);
  WriteCollisionReport(ToWide(report).c_str(), {u"x.exe"});
  char bytes[16] = {};
  EXPECT_EQ(pread(planted, bytes, sizeof bytes, 0), 7);
  EXPECT_EQ(std::string(bytes), "planted");
  close(planted);
  EXPECT_EQ(ReadBytes(report), Utf16le("x.exe\n"));
  struct stat status {};
  ASSERT_EQ(stat(report.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, geteuid());
}
#endif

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
