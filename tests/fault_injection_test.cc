// Whole runs against a system that fails each call in turn or changes under
// the scan: nothing may leak, and the report is absent, untouched or exactly
// right, never short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/report_format.h"
#include "driver/run.h"
#include "expected_report.h"
#include "fake_processes.h"
#include "fake_system.h"
#include "inspection/process_snapshot.h"
#include "test_directory.h"

namespace setup_processes {
namespace {

namespace fs = std::filesystem;

// A path that does not fit the MAX_PATH buffer with its zero arrives cut to
// this many units.
constexpr std::size_t kLongestReadPath = MAX_PATH - 1;
constexpr std::size_t kExaminedModules = 1024;
// Bytes of an earlier run's report; any run that writes must replace them.
const std::string kEarlierReport = Utf16le("earlier.exe\nlonger-earlier.exe\n");

// A full path of exactly `units` units whose last units are the target.
std::u16string PathOfLength(std::size_t units) {
  const std::u16string tail = u"\\Vellicor.dll";
  return u"C:\\" + std::u16string(units - tail.size() - 3, u'p') + tail;
}

// A process with `count` modules and the target only at the given indexes.
FakeProcess ManyModules(DWORD id, const std::u16string& name, std::size_t count,
                        const std::set<std::size_t>& holding) {
  std::vector<FakeModule> modules;
  for (std::size_t i = 0; i < count; ++i) {
    modules.push_back(Module(AsciiUnits(
        holding.count(i) != 0 ? "C:\\m\\" + std::to_string(i) + "Vellicor.dll"
                              : "C:\\m\\plain" + std::to_string(i) + ".dll")));
  }
  return Process(id, name, std::move(modules));
}

// Holders and others, in the states a live system shows.
std::vector<FakeProcess> BuildScenario() {
  std::vector<FakeProcess> processes;
  processes.push_back(Process(0, u"", {}));  // the idle record
  FakeProcess system = Process(4, u"System", {kNtdll});
  system.opens = false;
  processes.push_back(system);
  processes.push_back(Process(
      100, u"Alpha.exe",
      {kNtdll, Module(u"C:\\Program Files\\Orv\\VELLICOR.DLL"), kKernel32}));
  processes.push_back(Process(101, u"plain.exe", {kNtdll, kKernel32}));
  // Differs from the first holder only in case: a line of its own.
  processes.push_back(
      Process(102, u"alpha.exe", {Module(u"C:\\x\\vellicor.dll.d\\a.dll")}));
  // Same name as the first holder: one line, kept while either one matches.
  processes.push_back(
      Process(103, u"Alpha.exe", {kNtdll, Module(u"C:\\y\\OldVellicor.dll")}));
  // Only the 1024th module is examined and holds it; the ones past it hold it
  // too, so examining them would show when that one is passed over.
  std::set<std::size_t> past_the_array = {kExaminedModules - 1};
  for (std::size_t i = kExaminedModules; i < 1100; ++i)
    past_the_array.insert(i);
  processes.push_back(ManyModules(104, u"many.exe", 1100, past_the_array));
  // Holds it, but none of its paths can be read.
  processes.push_back(Process(105, u"sealed.exe",
                              {Module(u"C:\\s\\ntdll.dll", false),
                               Module(u"C:\\s\\Vellicor.dll", false)}));
  FakeProcess unlisted =
      Process(106, u"unlisted.exe", {Module(u"Vellicor.dll")});
  unlisted.lists = false;
  processes.push_back(unlisted);
  // The target at the very end of paths around the buffer's size.
  for (const std::size_t units :
       {kLongestReadPath, std::size_t{MAX_PATH}, std::size_t{MAX_PATH + 1}}) {
    processes.push_back(
        Process(static_cast<DWORD>(200 + units),
                AsciiUnits("path" + std::to_string(units) + ".exe"),
                {kNtdll, FakeModule{PathOfLength(units), true}}));
  }
  processes.push_back(
      Process(300, u"zlast.exe", {Module(u"c:\\z\\VeLLiCoR.DlL")}));
  return processes;
}

const std::vector<FakeProcess>& Scenario() {
  static const std::vector<FakeProcess> processes = BuildScenario();
  return processes;
}

// More than the records need: the query says "too small" twice first.
constexpr std::size_t kScenarioSnapshotBytes =
    kFirstSnapshotBytes + kSnapshotGrowthBytes + 1;
constexpr int kScenarioSnapshotAttempts = 3;

// The calls that fail, by function and 1-based number, as the fake takes them.
using Faults = std::map<std::string, std::set<int>>;

bool Hits(const Faults& faults, const std::string& function, int number) {
  const auto found = faults.find(function);
  return found != faults.end() && found->second.count(number) != 0;
}

std::string Describe(const Faults& faults) {
  std::string text;
  for (const auto& [function, numbers] : faults) {
    for (const int number : numbers) {
      text += function + " #" + std::to_string(number) + " ";
    }
  }
  return text.empty() ? "no fault" : text;
}

// What a correct run leaves when these calls fail, from the documented order
// of the calls: snapshot attempts, library, then for every named record an
// open, a listing and a path query per examined module, then the report's
// place and the report's own calls (ExpectedReport). Holders: the
// names the scan finds; snapshot_failed: set when it takes no snapshot;
// process_closes: the handles it closes before the report's own.
struct ScanOutcome {
  std::set<std::u16string> holders;
  bool snapshot_failed = false;
  int process_closes = 0;
};

ScanOutcome ExpectedScan(const std::vector<FakeProcess>& processes,
                         int snapshot_attempts, const Faults& faults) {
  ScanOutcome outcome;
  std::set<std::u16string>& holders = outcome.holders;
  for (int attempt = 1; attempt <= snapshot_attempts; ++attempt) {
    if (Hits(faults, "HeapAlloc", attempt) ||
        Hits(faults, "NtQuerySystemInformation", attempt)) {
      outcome.snapshot_failed = true;
      return outcome;
    }
  }
  const bool plain_listing =
      Hits(faults, "LoadLibraryW", 1) || Hits(faults, "GetProcAddress", 1);
  const std::string listing =
      plain_listing ? "K32EnumProcessModules" : "K32EnumProcessModulesEx";
  int opens = 0, listings = 0, queries = 0;
  for (const FakeProcess& process : processes) {
    if (process.image_name.empty()) continue;
    if (Hits(faults, "OpenProcess", ++opens) || !process.opens) continue;
    ++outcome.process_closes;
    if (Hits(faults, listing, ++listings) || !process.lists) continue;
    const std::size_t examined =
        std::min(process.modules.size(), kExaminedModules);
    for (std::size_t i = 0; i < examined; ++i) {
      const FakeModule& module = process.modules[i];
      if (Hits(faults, "K32GetModuleFileNameExW", ++queries) ||
          !module.readable) {
        continue;
      }
      if (ReferenceContains(module.path.substr(0, kLongestReadPath),
                            u"Vellicor.dll")) {
        holders.insert(process.image_name);
      }
    }
  }
  return outcome;
}

std::set<std::u16string> ExpectedHolders(
    const std::vector<FakeProcess>& processes, int snapshot_attempts,
    const Faults& faults) {
  return ExpectedScan(processes, snapshot_attempts, faults).holders;
}

// What a run leaves at the report's name.
enum class Left { kNothing, kExactly, kUnreadable };
struct ExpectedFile {
  Left left = Left::kNothing;
  std::string bytes;  // for kExactly
};

ExpectedFile Exactly(std::string bytes) {
  return {Left::kExactly, std::move(bytes)};
}

// Numbers each call of a function as the fake does and says whether the
// faults make it fail.
class CallNumbers {
 public:
  CallNumbers(const Faults& faults, int process_closes) : faults_(faults) {
    numbers_["CloseHandle"] = process_closes;
  }
  bool Fails(const std::string& function) {
    return Hits(faults_, function, ++numbers_[function]);
  }

 private:
  const Faults& faults_;
  std::map<std::string, int> numbers_;
};

// The report after such a run, with an earlier report there before. The
// report's calls: the open in place and its check, else the removal and the
// create; then through either handle a size one byte more, the write, the
// size and the close, and a removal after a failure.
ExpectedFile ExpectedReport(const std::vector<FakeProcess>& processes,
                            int snapshot_attempts, const Faults& faults,
                            const std::string& earlier) {
  const ScanOutcome scan = ExpectedScan(processes, snapshot_attempts, faults);
  // No place for the report: nothing about it can be touched.
  if (Hits(faults, "GetTempPathW", 1)) return Exactly(earlier);
  CallNumbers calls(faults, scan.process_closes);
  if (scan.snapshot_failed) {
    return calls.Fails("DeleteFileW") ? Exactly(earlier) : ExpectedFile{};
  }
  const std::string bytes = ReportBytes(scan.holders);
  // What the file holds after the writing steps: untouched, exactly the
  // report (a failed close changes no byte), or an odd length.
  enum class Through { kUntouched, kWritten, kFailed };
  ExpectedFile content;
  const auto write_through = [&] {
    if (calls.Fails("SetFileInformationByHandle")) {
      calls.Fails("CloseHandle");
      return Through::kUntouched;
    }
    const bool wrote = bytes.empty() || !calls.Fails("WriteFile");
    const bool sized = wrote && !calls.Fails("SetFileInformationByHandle");
    const bool closed = !calls.Fails("CloseHandle");
    content = sized ? Exactly(bytes) : ExpectedFile{Left::kUnreadable, {}};
    return sized && closed ? Through::kWritten : Through::kFailed;
  };
  // The earlier report is a plain file of one link: written in place.
  if (!calls.Fails("CreateFileW")) {
    // The check: the handle's attributes and links, then its final path
    // against the long form of the report's path.
    if (calls.Fails("GetFileInformationByHandle") ||
        calls.Fails("GetFinalPathNameByHandleW") ||
        calls.Fails("GetLongPathNameW")) {
      calls.Fails("CloseHandle");
    } else {
      const Through through = write_through();
      if (through == Through::kWritten) return Exactly(bytes);
      if (through == Through::kFailed) {
        return calls.Fails("DeleteFileW") ? content : ExpectedFile{};
      }
    }
  }
  // Else a new file: the earlier report, not removed, stands in its way.
  if (calls.Fails("DeleteFileW")) return Exactly(earlier);
  if (calls.Fails("CreateFileW")) return {};
  const Through through = write_through();
  if (through == Through::kWritten) return Exactly(bytes);
  if (!calls.Fails("DeleteFileW")) return {};
  return through == Through::kUntouched ? Exactly("") : content;
}

// The temporary directory as the system reports it: with its separator.
std::u16string TempDirectoryOf(const fs::path& directory) {
  const WideString wide = ToWide(directory);
  return std::u16string(wide.begin(), wide.end()) + u"/";
}

// One run of the whole tool on a fresh fake, with an earlier report in the
// directory beforehand.
struct RunResult {
  int exit_code = -1;
  std::map<std::string, int> call_counts;
};

RunResult RunOnce(const std::vector<FakeProcess>& processes,
                  const std::u16string& temp_directory,
                  const fs::path& earlier_report, const Faults& faults,
                  const std::function<void(FakeSystem& fake)>& setup = {}) {
  WriteBytes(earlier_report, kEarlierReport);
  ResetFake();
  Fake().processes = processes;
  Fake().snapshot_minimum_bytes = kScenarioSnapshotBytes;
  Fake().temp_directory = temp_directory;
  Fake().failing_calls = faults;
  if (setup) setup(Fake());
  RunResult result;
  result.exit_code = RunSetupProcesses();
  result.call_counts = Fake().call_counts;
  return result;
}

int Count(const RunResult& run, const std::string& function) {
  const auto found = run.call_counts.find(function);
  return found == run.call_counts.end() ? 0 : found->second;
}

// How many calls of the function the faults made fail in that run.
int Failed(const RunResult& run, const Faults& faults,
           const std::string& function) {
  int failed = 0;
  for (int number = 1; number <= Count(run, function); ++number) {
    failed += Hits(faults, function, number) ? 1 : 0;
  }
  return failed;
}

// Every handle, buffer and library reference the run took is released once.
void ExpectNothingLeft(const RunResult& run, const Faults& faults) {
  const FakeSystem& fake = Fake();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(fake.bad_releases, 0) << "released what was not held";
  // Every handle the fake ever gave out has an entry here.
  EXPECT_EQ(
      Count(run, "CloseHandle"),
      static_cast<int>(fake.process_of_handle.size()) + fake.files_opened);
  EXPECT_TRUE(fake.open_processes.empty()) << "process handle left open";
  EXPECT_TRUE(fake.open_files.empty()) << "report left open";
  EXPECT_EQ(Count(run, "HeapFree"),
            Count(run, "HeapAlloc") - Failed(run, faults, "HeapAlloc"));
  EXPECT_TRUE(fake.live_allocations.empty()) << "snapshot buffer left";
  const bool load_counted = Count(run, "LoadLibraryW") == 1 &&
                            !Hits(faults, "LoadLibraryW", 1) &&
                            fake.kernel32_handle > 32;
  EXPECT_EQ(Count(run, "FreeLibrary"), load_counted ? 1 : 0);
  EXPECT_EQ(fake.library_references, 0) << "library left loaded";
}

class FaultInjectionTest : public testing::Test {
 protected:
  fs::path report() const { return directory_.path() / kReportFileName; }
  std::u16string temp() const { return TempDirectoryOf(directory_.path()); }

  // Runs the scenario with those faults and checks what is left and the
  // report; false once something failed.
  bool RunAndCheck(const Faults& faults) {
    SCOPED_TRACE(Describe(faults));
    const std::vector<FakeProcess>& processes = Scenario();
    const RunResult run = RunOnce(processes, temp(), report(), faults);
    ExpectNothingLeft(run, faults);
    const ExpectedFile expected = ExpectedReport(
        processes, kScenarioSnapshotAttempts, faults, kEarlierReport);
    std::vector<std::u16string> names;
    switch (expected.left) {
      case Left::kExactly:
        EXPECT_TRUE(fs::exists(report())) << "no report";
        EXPECT_EQ(ReadBytes(report()), expected.bytes);
        break;
      case Left::kNothing:
        EXPECT_FALSE(fs::exists(report()))
            << "a report after a failure: " << ReadBytes(report()).size()
            << " bytes";
        break;
      case Left::kUnreadable:
        EXPECT_TRUE(fs::exists(report())) << "nothing at the name";
        EXPECT_FALSE(ParseCollisionReport(ReadBytes(report()), names))
            << "a failure left a report that reads as " << names.size()
            << " names";
        break;
    }
    for (const auto& entry : faults) {
      injected_ += Failed(run, faults, entry.first);
    }
    return !HasFailure();
  }

  TestDirectory directory_;
  int injected_ = 0;
};

TEST_F(FaultInjectionTest, CleanRunFindsTheHoldersWhosePathWasRead) {
  const RunResult run = RunOnce(Scenario(), temp(), report(), {});
  ExpectNothingLeft(run, {});
  // Written out here as well as computed, so that the model is checked too.
  const std::set<std::u16string> expected = {
      u"Alpha.exe", u"alpha.exe", u"many.exe", u"path259.exe", u"zlast.exe"};
  EXPECT_EQ(ExpectedHolders(Scenario(), kScenarioSnapshotAttempts, {}),
            expected);
  EXPECT_EQ(ReadBytes(report()), ReportBytes(expected));
  EXPECT_EQ(Count(run, "HeapAlloc"), kScenarioSnapshotAttempts);
  EXPECT_EQ(Count(run, "K32GetModuleFileNameExW"),
            3 + 2 + 1 + 2 + 1024 + 2 + 3 * 2 + 1)
      << "a query per examined module of every listed process";
}

// Each kind of call fails at each position it takes in a clean run, and the
// plain listing, reached only once the extended one is not bound, likewise.
TEST_F(FaultInjectionTest, EveryCallFailsInTurn) {
  const RunResult clean = RunOnce(Scenario(), temp(), report(), {});
  std::map<std::string, int> runs;
  for (const auto& [function, count] : clean.call_counts) {
    for (int number = 1; number <= count; ++number) {
      ++runs[function];
      if (!RunAndCheck({{function, {number}}})) return;
    }
  }
  for (const char* binding : {"LoadLibraryW", "GetProcAddress"}) {
    const RunResult plain =
        RunOnce(Scenario(), temp(), report(), {{binding, {1}}});
    ASSERT_EQ(Count(plain, "K32EnumProcessModulesEx"), 0) << binding;
    for (int number = 1; number <= Count(plain, "K32EnumProcessModules");
         ++number) {
      ++runs[std::string(binding) + "+K32EnumProcessModules"];
      if (!RunAndCheck({{binding, {1}}, {"K32EnumProcessModules", {number}}})) {
        return;
      }
    }
  }
  // The new file's way, reached only once the open in place fails: each of
  // its calls fails in turn.
  const Faults refused = {{"CreateFileW", {1}}};
  const RunResult fresh = RunOnce(Scenario(), temp(), report(), refused);
  ASSERT_EQ(Count(fresh, "GetFileInformationByHandle"), 0);
  for (const char* function :
       {"DeleteFileW", "CreateFileW", "SetFileInformationByHandle", "WriteFile",
        "CloseHandle"}) {
    for (int number = 1; number <= Count(fresh, function); ++number) {
      Faults faults = refused;
      if (!faults[function].insert(number).second) continue;
      ++runs[std::string("refused+") + function];
      if (!RunAndCheck(faults)) return;
    }
  }
  int total = 0;
  std::string summary;
  for (const auto& [function, count] : runs) {
    summary += " " + function + "=" + std::to_string(count);
    total += count;
  }
  std::printf("faults injected: %d in %d runs (runs by call:%s)\n", injected_,
              total, summary.c_str());
  RecordProperty("faults_injected", injected_);
}

// A failure beside a reader that blocks the removal: what stays reads as no
// report at all, never as a shorter list. Only a failed close, after every
// byte is in place, leaves the whole report.
TEST_F(FaultInjectionTest, FailureWhereTheNameCannotBeRemoved) {
  const RunResult clean = RunOnce(Scenario(), temp(), report(), {});
  const int report_close = Count(clean, "CloseHandle");
  struct Case {
    const char* why;
    Faults faults;
    Left left;
  };
  const Case cases[] = {
      {"the write in place fails",
       {{"WriteFile", {1}}, {"DeleteFileW", {1}}},
       Left::kUnreadable},
      {"the last size in place fails",
       {{"SetFileInformationByHandle", {2}}, {"DeleteFileW", {1}}},
       Left::kUnreadable},
      {"the close in place fails",
       {{"CloseHandle", {report_close}}, {"DeleteFileW", {1}}},
       Left::kExactly},
      {"the write of a new file fails",
       {{"CreateFileW", {1}}, {"WriteFile", {1}}, {"DeleteFileW", {2}}},
       Left::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ExpectedReport(Scenario(), kScenarioSnapshotAttempts, c.faults,
                             kEarlierReport)
                  .left,
              c.left);
    if (!RunAndCheck(c.faults)) return;
  }
}

// The report's open is the real runtime's: it fails on what the directory
// holds, and a path too long to build is never cut into another name.
TEST_F(FaultInjectionTest, ReportThatCannotBeOpenedStaysAsItWas) {
  const std::string expected =
      ReportBytes(ExpectedHolders(Scenario(), kScenarioSnapshotAttempts, {}));
  const std::u16string base = temp();
  // A directory whose reported form, separator included, has `units` units.
  const auto directory_of_length = [&](std::size_t units) {
    const fs::path padded =
        directory_.path() / std::string(units - base.size() - 1, 'd');
    fs::create_directories(padded);
    return padded;
  };
  int failed_opens = 0;

  {
    SCOPED_TRACE("temporary directory missing");
    const fs::path missing = directory_.path() / "missing";
    const RunResult run = RunOnce(Scenario(), TempDirectoryOf(missing),
                                  directory_.path() / "elsewhere", {});
    ExpectNothingLeft(run, {});
    EXPECT_FALSE(fs::exists(missing));
    ++failed_opens;
  }
  {
    SCOPED_TRACE("report path is a directory");
    const fs::path holder = directory_.path() / "holder";
    fs::create_directories(holder / kReportFileName);
    const RunResult run = RunOnce(Scenario(), TempDirectoryOf(holder),
                                  holder / kReportFileName / "inside", {});
    ExpectNothingLeft(run, {});
    EXPECT_TRUE(fs::is_directory(holder / kReportFileName));
    EXPECT_EQ(ReadBytes(holder / kReportFileName / "inside"), kEarlierReport);
    ++failed_opens;
  }
  {
    SCOPED_TRACE("directory one unit too long for the name to fit");
    const std::size_t too_long = MAX_PATH - (std::size(kReportFileName) - 1);
    const fs::path directory = directory_of_length(too_long);
    const RunResult run = RunOnce(Scenario(), TempDirectoryOf(directory),
                                  directory / kReportFileName, {});
    ExpectNothingLeft(run, {});
    EXPECT_EQ(ReadBytes(directory / kReportFileName), kEarlierReport);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory),
                            fs::directory_iterator()),
              1)
        << "a cut name was written";
    ++failed_opens;
  }
  {
    SCOPED_TRACE("directory just short enough: the path fills MAX_PATH");
    const std::size_t fits = MAX_PATH - std::size(kReportFileName);
    const fs::path directory = directory_of_length(fits);
    const RunResult run = RunOnce(Scenario(), TempDirectoryOf(directory),
                                  directory / kReportFileName, {});
    ExpectNothingLeft(run, {});
    EXPECT_EQ(ReadBytes(directory / kReportFileName), expected);
  }
  std::printf("report opens made to fail: %d\n", failed_opens);
}

// LoadLibrary's error values up to 32 are no module: nothing is looked up in
// them or freed; a missing export leaves the plain listing.
TEST_F(FaultInjectionTest, LibraryIsFreedExactlyWhenItsLoadCounted) {
  const std::set<std::u16string> holders =
      ExpectedHolders(Scenario(), kScenarioSnapshotAttempts, {});
  for (const std::uintptr_t handle :
       {std::uintptr_t{0x7000}, std::uintptr_t{33}, std::uintptr_t{32},
        std::uintptr_t{1}, std::uintptr_t{0}}) {
    for (const bool exported : {true, false}) {
      SCOPED_TRACE("kernel32 " + std::to_string(handle) +
                   (exported ? " exporting" : " not exporting"));
      const RunResult run =
          RunOnce(Scenario(), temp(), report(), {}, [&](FakeSystem& fake) {
            fake.kernel32_handle = handle;
            fake.exports_extended = exported;
          });
      ExpectNothingLeft(run, {});
      const bool counts = handle > 32;
      EXPECT_EQ(Count(run, "GetProcAddress"), counts ? 1 : 0);
      EXPECT_EQ(Count(run, "K32EnumProcessModulesEx") != 0, counts && exported);
      EXPECT_EQ(ReadBytes(report()), ReportBytes(holders));
    }
  }
}

// A system that always answers "too small" must not keep the run going for
// ever: here the heap gives out first, and every refused buffer is freed.
TEST_F(FaultInjectionTest, SnapshotThatNeverFitsEndsWhenTheHeapDoes) {
  constexpr int kHeapGivesOutAt = 100;
  const RunResult run =
      RunOnce(Scenario(), temp(), report(), {{"HeapAlloc", {kHeapGivesOutAt}}},
              [](FakeSystem& fake) { fake.snapshot_minimum_bytes = SIZE_MAX; });
  ExpectNothingLeft(run, {{"HeapAlloc", {kHeapGivesOutAt}}});
  EXPECT_EQ(Count(run, "HeapAlloc"), kHeapGivesOutAt);
  EXPECT_EQ(Count(run, "OpenProcess"), 0);
  EXPECT_FALSE(fs::exists(report()))
      << "no snapshot: no report, not even the earlier one";
}

// What a live system does under the scan. The process with id 10 changes; the
// one with id 11 holds the target throughout.
struct RaceCase {
  const char* why;
  std::vector<FakeModule> changing_modules;
  std::function<void(FakeSystem& fake)> after_snapshot;
  std::function<void(FakeSystem& fake, const std::string& function, int number)>
      before_call;
  std::set<std::u16string> expected;
};

FakeProcess& Changing(FakeSystem& fake) { return fake.processes.at(1); }

const RaceCase kRaceCases[] = {
    // Processes that end while the scan runs are passed over.
    {"a holder ends between the snapshot and its open",
     {kNtdll, kTarget},
     [](FakeSystem& fake) { Changing(fake).opens = false; },
     nullptr,
     {u"stays.exe"}},
    {"a holder ends between its open and its listing",
     {kNtdll, kTarget},
     nullptr,
     [](FakeSystem& fake, const std::string& function, int number) {
       if (function == "K32EnumProcessModulesEx" && number == 1) {
         Changing(fake).lists = false;
       }
     },
     {u"stays.exe"}},
    {"a holder ends between its listing and its path queries",
     {kNtdll, kTarget},
     nullptr,
     [](FakeSystem& fake, const std::string& function, int number) {
       if (function == "K32GetModuleFileNameExW" && number == 1) {
         for (FakeModule& module : Changing(fake).modules) {
           module.readable = false;
         }
       }
     },
     {u"stays.exe"}},
    // Module lists that change after their listing: what the listing held is
    // what the scan looks at.
    {"a module list grows between the listing and the path queries",
     {kNtdll},
     nullptr,
     [](FakeSystem& fake, const std::string& function, int number) {
       if (function == "K32GetModuleFileNameExW" && number == 1) {
         Changing(fake).modules.push_back(kTarget);
       }
     },
     {u"stays.exe"}},
    {"a module list grows past the array after a listing that filled it",
     std::vector<FakeModule>(kExaminedModules, kNtdll),
     nullptr,
     [](FakeSystem& fake, const std::string& function, int number) {
       if (function == "K32GetModuleFileNameExW" && number == 1) {
         Changing(fake).modules.resize(2 * kExaminedModules, kTarget);
       }
     },
     {u"stays.exe"}},
    {"the target is unloaded between the listing and its path query",
     {kNtdll, kTarget},
     nullptr,
     [](FakeSystem& fake, const std::string& function, int number) {
       if (function == "K32GetModuleFileNameExW" && number == 1) {
         Changing(fake).modules.pop_back();
       }
     },
     {u"stays.exe"}},
    {"a module loads between the snapshot and the listing",
     {kNtdll},
     [](FakeSystem& fake) { Changing(fake).modules.push_back(kTarget); },
     nullptr,
     {u"changing.exe", u"stays.exe"}},
    // The process list grows between two snapshot attempts: more steps.
    {"the snapshot outgrows the buffer again after a first refusal",
     {kTarget},
     nullptr,
     [](FakeSystem& fake, const std::string& function, int number) {
       if (function == "NtQuerySystemInformation" && number == 1) {
         fake.snapshot_minimum_bytes += 3 * kSnapshotGrowthBytes;
       }
     },
     {u"changing.exe", u"stays.exe"}},
};

TEST_F(FaultInjectionTest, RacesOfALiveSystem) {
  for (const RaceCase& c : kRaceCases) {
    SCOPED_TRACE(c.why);
    const std::vector<FakeProcess> processes = {
        Process(0, u"", {}), Process(10, u"changing.exe", c.changing_modules),
        Process(11, u"stays.exe", {kNtdll, kTarget})};
    const RunResult run =
        RunOnce(processes, temp(), report(), {}, [&](FakeSystem& fake) {
          fake.after_snapshot = c.after_snapshot;
          fake.before_call = c.before_call;
        });
    ExpectNothingLeft(run, {});
    EXPECT_EQ(ReadBytes(report()), ReportBytes(c.expected));
  }
}

}  // namespace
}  // namespace setup_processes
