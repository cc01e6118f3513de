// Whole runs against the fake system: the report appears only after the scan,
// in the temporary directory, or not at all when its path cannot be built.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/found_processes_format.h"
#include "expected_report.h"
#include "fake_processes.h"
#include "fake_system.h"
#include "test_directory.h"

namespace setup_processes {
namespace {

namespace fs = std::filesystem;

// A directory whose path, with its trailing separator, is `length` units.
fs::path DirectoryOfLength(const fs::path& base, std::size_t length) {
  fs::path directory = base;
  std::size_t at = directory.u16string().size() + 1;
  while (at < length) {
    const std::size_t component = std::min<std::size_t>(100, length - at - 1);
    directory /= std::string(component, 'd');
    at += component + 1;
  }
  fs::create_directories(directory);
  EXPECT_EQ(directory.u16string().size() + 1, length);
  return directory;
}

std::u16string WithSeparator(const fs::path& directory) {
  return directory.u16string() + u"/";
}

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFake();
    Fake().temp_directory = WithSeparator(directory_.path());
  }
  void TearDown() override { ResetFake(); }

  fs::path Report() const { return directory_.path() / kReportFileName; }

  TestDirectory directory_;
};

// The report's place is asked for only once the scan has released all.
// An earlier report, a plain file, is written in place through the handle
// that was checked; without one the name is cleared and the report created
// anew. Either way no link is followed, reading and writing are shared,
// and the file is one byte too long until the last size.
TEST_F(RunTest, WritesTheSortedReportAfterTheScan) {
  constexpr std::uint64_t kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // In place, deletion is shared too: a reader may hold the file for its
  // removal.
  const std::vector<std::uint64_t> open_in_place = {
      GENERIC_WRITE | FILE_READ_ATTRIBUTES,
      kShared | FILE_SHARE_DELETE,
      0,
      OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT,
      0};
  const std::vector<std::uint64_t> create_new = {
      GENERIC_WRITE,
      kShared,
      0,
      CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      0};
  const std::string bytes = Utf16le("B.exe\na.exe\nb.exe\n");
  struct Case {
    const char* why;
    bool earlier;
    std::vector<std::string> report_calls;
    std::vector<std::vector<std::uint64_t>> creates;
  };
  const Case cases[] = {
      // The temporary directory is named in its final form: no long form is
      // looked up.
      {"an earlier report",
       true,
       {"HeapFree", "GetTempPathW", "CreateFileW", "GetFileInformationByHandle",
        "GetFinalPathNameByHandleW", "SetFileInformationByHandle", "WriteFile",
        "SetFileInformationByHandle", "CloseHandle"},
       {open_in_place}},
      {"no earlier report",
       false,
       {"HeapFree", "GetTempPathW", "CreateFileW", "DeleteFileW", "CreateFileW",
        "SetFileInformationByHandle", "WriteFile", "SetFileInformationByHandle",
        "CloseHandle"},
       {open_in_place, create_new}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ResetFake();
    Fake().temp_directory = WithSeparator(directory_.path());
    fs::remove(Report());
    if (c.earlier) WriteBytes(Report(), Utf16le("one.exe\ntwo.exe\n"));
    Fake().processes = {Holder(10, u"b.exe"), Holder(11, u"a.exe"),
                        Holder(12, u"B.exe"), Holder(13, u"a.exe")};
    EXPECT_EQ(RunSetupProcesses(), 0);
    EXPECT_EQ(ReadBytes(Report()), bytes);

    const std::vector<std::string> names = CallNames();
    ASSERT_GE(names.size(), c.report_calls.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - c.report_calls.size(),
                                       names.end()),
              c.report_calls);
    EXPECT_EQ(FirstArgs("GetTempPathW"), std::vector<std::uint64_t>{MAX_PATH});
    std::vector<std::vector<std::uint64_t>> creates;
    std::vector<std::uint64_t> sizes;
    for (const FakeCall& call : Fake().calls) {
      if (call.function == "CreateFileW") creates.push_back(call.args);
      if (call.function == "SetFileInformationByHandle") {
        EXPECT_EQ(call.args.at(1), std::uint64_t{FileEndOfFileInfo});
        sizes.push_back(call.args.at(2));
      }
    }
    EXPECT_EQ(creates, c.creates);
    EXPECT_EQ(sizes,
              (std::vector<std::uint64_t>{bytes.size() + 1, bytes.size()}));
  }
}

// A run that takes no snapshot has no answer: it leaves no report, not even
// an earlier one, and still exits with 0.
TEST_F(RunTest, NoSnapshotLeavesNoReport) {
  WriteBytes(Report(), Utf16le("earlier.exe\n"));
  Fake().processes = {Holder(10, u"a.exe")};
  Fake().query_status = static_cast<NTSTATUS>(0xC0000001u);
  EXPECT_EQ(RunSetupProcesses(), 0);
  EXPECT_FALSE(fs::exists(Report()));
  EXPECT_EQ(CountCalls("CreateFileW"), 0);
}

TEST_F(RunTest, ReplacesALongerEarlierReport) {
  WriteBytes(Report(), Utf16le("one.exe\ntwo.exe\nthree.exe\n"));
  Fake().processes = {Holder(10, u"two.exe")};
  EXPECT_EQ(RunSetupProcesses(), 0);
  EXPECT_EQ(ReadBytes(Report()), Utf16le("two.exe\n"));

  ResetFake();
  Fake().temp_directory = WithSeparator(directory_.path());
  EXPECT_EQ(RunSetupProcesses(), 0);
  EXPECT_TRUE(fs::exists(Report()));
  EXPECT_EQ(fs::file_size(Report()), 0u) << "no holder: a zero-byte report";
}

// The list of exact processes comes only when the caller's environment asks
// for it, and only whole: a process whose creation time could not be had, or
// no snapshot, leaves no list (an earlier one removed), so that a reader
// never takes a stale or partial list for this run's. The report is the
// same bytes either way.
TEST_F(RunTest, FoundProcessesOnlyWhenAskedAndWhole) {
  const std::u16string ids = u"OrvInstallerCollidingIds.txt";
  // The fake's own time for a process it was given none: made from the ID.
  const std::string made_13 = std::to_string(0x01D9000000000000ull + 13);
  struct Case {
    const char* why;
    const char16_t* request;  // null: not set
    bool times_fail;
    bool no_snapshot;
    bool asked;
    std::string list;  // empty: no file
  };
  const Case cases[] = {
      {"not asked: the report alone", nullptr, false, false, false, ""},
      {"asked", u"1", false, false, true,
       "12 200 B.exe\n11 100 a.exe\n13 " + made_13 + " a.exe\n"},
      {"another value is no request", u"yes", false, false, false, ""},
      {"an empty value is no request", u"", false, false, false, ""},
      {"one creation time unknown", u"1", true, false, true, ""},
      {"no snapshot", u"1", false, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ResetFake();
    Fake().temp_directory = WithSeparator(directory_.path());
    fs::remove(Report());
    WriteBytes(directory_.path() / ids, Utf16le("1 1 earlier.exe\n"));
    if (c.request != nullptr) {
      Fake().environment[u"SETUP_PROCESSES_FOUND_PROCESSES"] = c.request;
    }
    FakeProcess a = Holder(11, u"a.exe");
    a.creation_time = 100;
    FakeProcess b = Holder(12, u"B.exe");
    b.creation_time = 200;
    FakeProcess second_a = Holder(13, u"a.exe");
    second_a.times = !c.times_fail;
    Fake().processes = {second_a, Bystander(14, u"c.exe"), a, b};
    if (c.no_snapshot) Fake().query_status = static_cast<NTSTATUS>(0xC0000001u);
    EXPECT_EQ(RunSetupProcesses(), 0);
    if (!c.no_snapshot) {
      EXPECT_EQ(ReadBytes(Report()), Utf16le("B.exe\na.exe\n"));
    }
    // Asked of exactly the holders, through their scan's handles.
    EXPECT_EQ(CountCalls("GetProcessTimes"), c.asked && !c.no_snapshot ? 3 : 0);
    if (c.list.empty()) {
      // An earlier list goes exactly when one was asked for.
      EXPECT_EQ(fs::exists(directory_.path() / ids), !c.asked);
    } else {
      EXPECT_EQ(ReadBytes(directory_.path() / ids), Utf16le(c.list));
    }
  }
}

TEST_F(RunTest, ReportPathMustFitWhole) {
  // The 34-unit name and a zero after the directory: 225 units of directory
  // leave exactly room; one more would cut the name.
  struct Case {
    const char* why;
    std::size_t directory_length;
    bool fails;
    bool written;
  };
  const Case cases[] = {
      {"name fits exactly", 225, false, true},
      {"one unit too long", 226, false, false},
      {"directory alone fills the buffer", 259, false, false},
      {"directory longer than the buffer", 300, false, false},
      {"directory unknown", 0, true, false},
  };
  for (const Case& c : cases) {
    TestDirectory base;
    const fs::path directory =
        c.directory_length == 0
            ? base.path()
            : DirectoryOfLength(base.path(), c.directory_length);
    ResetFake();
    Fake().temp_directory = WithSeparator(directory);
    if (c.fails) Fake().failing_calls["GetTempPathW"] = {1};
    Fake().processes = {Holder(10, u"a.exe")};
    // The list of processes found, asked for, fits wherever the report does.
    Fake().environment[u"SETUP_PROCESSES_FOUND_PROCESSES"] = u"1";

    EXPECT_EQ(RunSetupProcesses(), 0) << c.why;
    if (c.written) {
      EXPECT_EQ(ReadBytes(directory / kReportFileName), Utf16le("a.exe\n"))
          << c.why;
      EXPECT_TRUE(fs::exists(directory / kFoundProcessesFileName)) << c.why;
    } else {
      // Asked of the fake, which makes every file a run makes: Windows
      // cannot list directories this deep without long-path prefixes.
      EXPECT_EQ(CountCalls("DeleteFileW") + CountCalls("CreateFileW"), 0)
          << c.why << ": a cut path was used";
    }
  }
}

}  // namespace
}  // namespace setup_processes
