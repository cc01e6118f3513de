// The check's sequence against a scripted system: what each report and each
// answer of the system gives, that a failure of any call at any point never
// reads as none, and that nothing the check made or opened stays.
#include "check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_check_host.h"

namespace setup_processes {
namespace {

std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) {
    narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return narrow;
}

constexpr char kTool64[] = "MZ tool64";
constexpr char kTool32[] = "MZ tool32";

// An elevated check on 64-bit Windows whose tool finds two names; each case
// changes one part.
void ArrangeWorkingSystem() {
  Fake() = FakeCheckHost();
  Fake().tool_report.bytes = Utf16Le(u"App.exe\nb.exe\n");
}

bool ToolBytes(ToolBuild build, std::string& bytes) {
  bytes = build == ToolBuild::kX64 ? kTool64 : kTool32;
  return true;
}

CheckResult RunWithFake(const ToolBytesSource& tool = ToolBytes) {
  return RunCheck(
      tool, [](const std::u16string& line) { Fake().log.push_back(line); });
}

std::string Joined(const std::vector<std::u16string>& names) {
  std::string joined;
  for (const std::u16string& name : names) {
    if (!joined.empty()) joined += ';';
    joined += Narrow(name);
  }
  return joined;
}

// What every run leaves: no handle open, no process running, the job (if
// any) closed last, and nothing the check made.
void ExpectNothingLeft() {
  const FakeCheckHost& fake = Fake();
  for (const auto& open : fake.handles) {
    ADD_FAILURE() << "left open: " << open.second.kind << " "
                  << Narrow(open.second.path);
  }
  for (const auto& file : fake.files) {
    ADD_FAILURE() << "left: " << Narrow(file.first);
  }
  for (const std::u16string& directory : fake.directories) {
    ADD_FAILURE() << "left: " << Narrow(directory);
  }
  for (const std::u16string& link : fake.links) {
    ADD_FAILURE() << "left: " << Narrow(link);
  }
  if (fake.started) {
    EXPECT_TRUE(fake.ended || fake.exited) << "the tool was left running";
  }
  bool opened_job = false;
  for (const std::string& event : fake.events) {
    opened_job = opened_job || event == "open job";
  }
  if (opened_job) {
    EXPECT_EQ(fake.events.back(), "close job") << "the job was not closed last";
  }
}

struct ReportCase {
  const char* name;
  FakeFile report;
  CheckOutcome outcome;
  const char* names;
};

TEST(CheckTest, ReportContents) {
  const ReportCase cases[] = {
      {"two names",
       {Utf16Le(u"App.exe\nb.exe\n")},
       CheckOutcome::kFound,
       "App.exe;b.exe"},
      // An empty report is the one way to none.
      {"empty", {""}, CheckOutcome::kNone, ""},
      // Names the grammar allows beyond ASCII carry over unchanged.
      {"one name, not ASCII",
       {Utf16Le(u"\u00c9diteur.exe\n")},
       CheckOutcome::kFound,
       "?diteur.exe"},
      // Cut, padded or foreign bytes are never a shorter list.
      {"cut in a name",
       {Utf16Le(u"App.exe\nb.ex")},
       CheckOutcome::kUnknown,
       ""},
      {"odd byte count",
       {Utf16Le(u"App.exe\n") + "x"},
       CheckOutcome::kUnknown,
       ""},
      {"empty line", {Utf16Le(u"App.exe\n\n")}, CheckOutcome::kUnknown, ""},
      {"byte-order mark",
       {Utf16Le(u"\uFEFFApp.exe\n")},
       CheckOutcome::kUnknown,
       ""},
      {"zero unit",
       {Utf16Le(std::u16string(u"A\0b\n", 4))},
       CheckOutcome::kUnknown,
       ""},
      // A link or directory at the report's name was put there by another.
      {"not a plain file",
       {Utf16Le(u"App.exe\n"), false},
       CheckOutcome::kUnknown,
       ""},
      // Claiming gigabytes gives unknown without the check reading them.
      {"claims 4 GiB",
       {Utf16Le(u"App.exe\n"), true, 4ull << 30},
       CheckOutcome::kUnknown,
       ""},
      {"one byte over 16 MiB",
       {"", true, (16ull << 20) + 1},
       CheckOutcome::kUnknown,
       ""},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSystem();
    Fake().tool_report = c.report;
    const CheckResult result = RunWithFake();
    EXPECT_EQ(Narrow(CheckOutcomeName(result.outcome)),
              Narrow(CheckOutcomeName(c.outcome)));
    EXPECT_EQ(Joined(result.names), c.names);
    EXPECT_EQ(result.why.empty(), c.outcome != CheckOutcome::kUnknown);
    ExpectNothingLeft();
  }
}

// The list of exact processes is read as strictly as the report: only a
// list in the tool's form that names exactly the report's names, each
// process once, gives them; anything else in the private directory means
// someone else wrote there, and the answer is unknown.
TEST(CheckTest, FoundProcessesReadBack) {
  struct Case {
    const char* name;
    FakeFile ids;
    bool written;
    CheckOutcome outcome;
  };
  const Case cases[] = {
      {"each name's processes",
       {Utf16Le(u"7 70 App.exe\n9 90 App.exe\n8 80 b.exe\n")},
       true,
       CheckOutcome::kFound},
      {"no list", {""}, false, CheckOutcome::kUnknown},
      {"empty list beside names", {""}, true, CheckOutcome::kUnknown},
      {"a name the report lacks",
       {Utf16Le(u"7 70 App.exe\n8 80 b.exe\n9 90 c.exe\n")},
       true,
       CheckOutcome::kUnknown},
      {"a report name without a process",
       {Utf16Le(u"7 70 App.exe\n")},
       true,
       CheckOutcome::kUnknown},
      {"one ID under two names",
       {Utf16Le(u"7 70 App.exe\n7 70 b.exe\n")},
       true,
       CheckOutcome::kUnknown},
      {"not in the grammar",
       {Utf16Le(u"07 70 App.exe\n8 80 b.exe\n")},
       true,
       CheckOutcome::kUnknown},
      {"not a plain file",
       {Utf16Le(u"7 70 App.exe\n8 80 b.exe\n"), false},
       true,
       CheckOutcome::kUnknown},
      {"claims more than 16 MiB",
       {Utf16Le(u"7 70 App.exe\n8 80 b.exe\n"), true, (16ull << 20) + 1},
       true,
       CheckOutcome::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSystem();
    Fake().tool_ids_given = true;
    Fake().tool_ids = c.ids;
    Fake().tool_writes_ids = c.written;
    const CheckResult result = RunWithFake();
    EXPECT_EQ(Narrow(CheckOutcomeName(result.outcome)),
              Narrow(CheckOutcomeName(c.outcome)));
    if (c.outcome == CheckOutcome::kFound) {
      ASSERT_EQ(result.processes.size(), 3u);
      EXPECT_EQ(result.processes[1].process_id, 9u);
      EXPECT_EQ(result.processes[1].creation_time, 90u);
      EXPECT_EQ(Narrow(result.processes[2].image_name), "b.exe");
    } else {
      EXPECT_TRUE(result.processes.empty());
      EXPECT_TRUE(result.names.empty());
    }
    ExpectNothingLeft();
  }
}

struct SystemCase {
  const char* name;
  std::function<void(FakeCheckHost&)> arrange;
  CheckOutcome outcome;
  // The bytes that ran; nullptr when the tool must not start.
  const char* program_run;
  // How the "why" of an unknown starts.
  const char16_t* why = u"";
};

TEST(CheckTest, AnswersOfTheSystem) {
  const SystemCase cases[] = {
      // The system, not the installer's bitness, picks the tool.
      {"32-bit Windows",
       [](FakeCheckHost& f) { f.native_machine = NativeMachine::kX86; },
       CheckOutcome::kFound, kTool32},
      // ARM64: neither build sees the system's own processes.
      {"Windows on neither x86 nor x64",
       [](FakeCheckHost& f) { f.native_machine = NativeMachine::kOther; },
       CheckOutcome::kUnknown, nullptr, u"Windows runs on neither"},
      // A taken name is tried again with a fresh one, a few times.
      {"three names taken", [](FakeCheckHost& f) { f.names_taken = 3; },
       CheckOutcome::kFound, kTool64},
      // Before Windows 10 the tool is put in its job after it is made.
      {"the tool not made inside its job",
       [](FakeCheckHost& f) { f.starts_in_job = false; }, CheckOutcome::kFound,
       kTool64},
      {"every name taken", [](FakeCheckHost& f) { f.names_taken = 4; },
       CheckOutcome::kUnknown, nullptr,
       u"every private directory name tried was taken"},
      // An image still mapped a moment after the tool ended still goes.
      {"copy mapped a while", [](FakeCheckHost& f) { f.image_mapped_for = 10; },
       CheckOutcome::kFound, kTool64},
      // A copy changed before it was held never runs.
      {"copy changed before held",
       [](FakeCheckHost& f) { f.copy_changed_to = "MZ evil"; },
       CheckOutcome::kUnknown, nullptr, u"the held copy is not the tool"},
      {"tool exits with 3", [](FakeCheckHost& f) { f.tool_exit_code = 3; },
       CheckOutcome::kUnknown, kTool64, u"the tool exited with 3"},
      {"no report", [](FakeCheckHost& f) { f.tool_writes_report = false; },
       CheckOutcome::kUnknown, kTool64, u"the tool wrote no report"},
      // A Windows directory not on a drive has no path to vouch for.
      {"Windows on a share",
       [](FakeCheckHost& f) { f.windows_directory = u"\\\\srv\\w\\Windows"; },
       CheckOutcome::kUnknown, nullptr, u"the Windows directory"},
      {"Windows reached by a step back",
       [](FakeCheckHost& f) { f.windows_directory = u"C:\\x\\..\\Windows"; },
       CheckOutcome::kUnknown, nullptr, u"the Windows directory"},
      // The kernel's system root, not a drive letter, says where Windows
      // is; a directory it does not name is not vouched for.
      {"Windows elsewhere than the system root",
       [](FakeCheckHost& f) { f.system_root_below = u"WINNT"; },
       CheckOutcome::kUnknown, nullptr,
       u"the Windows directory C:\\Windows is not the system root's WINNT"},
      {"the system root named in other letters",
       [](FakeCheckHost& f) { f.system_root_below = u"WINDOWS"; },
       CheckOutcome::kFound, kTool64},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSystem();
    c.arrange(Fake());
    const CheckResult result = RunWithFake();
    EXPECT_EQ(Narrow(CheckOutcomeName(result.outcome)),
              Narrow(CheckOutcomeName(c.outcome)));
    EXPECT_EQ(Narrow(result.why.substr(0, std::u16string(c.why).size())),
              Narrow(c.why));
    if (c.program_run == nullptr) {
      EXPECT_TRUE(Fake().programs_run.empty());
    } else {
      ASSERT_EQ(Fake().programs_run.size(), 1u);
      EXPECT_EQ(Fake().programs_run[0], c.program_run);
    }
    ExpectNothingLeft();
  }
}

TEST(CheckTest, ToolBytesMissing) {
  const struct {
    const char* name;
    ToolBytesSource tool;
  } cases[] = {
      {"source fails", [](ToolBuild, std::string&) { return false; }},
      {"bytes empty",
       [](ToolBuild, std::string& bytes) {
         bytes.clear();
         return true;
       }},
      {"no source", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSystem();
    EXPECT_EQ(RunWithFake(c.tool).outcome, CheckOutcome::kUnknown);
    EXPECT_TRUE(Fake().sddls.empty()) << "a directory made for no tool";
    ExpectNothingLeft();
  }
}

// Elevated: the system's temporary directory, each directory of its path
// vouched for. Unelevated: the user's, which only protects from other users.
// Either way the tool gets an environment of its own.
TEST(CheckTest, WhereThePrivateDirectoryGoes) {
  const struct {
    bool elevated;
    const char* directory;
    const char* sddl;
  } cases[] = {
      // An owner (the creator, by policy) gets no implicit WRITE_DAC.
      {true, "C:\\Windows\\Temp\\sp-",
       "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;RC;;;OW)"},
      {false, "C:\\Users\\me\\AppData\\Local\\Temp\\sp-",
       "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elevated ? "elevated" : "unelevated");
    ArrangeWorkingSystem();
    Fake().elevated = c.elevated;
    EXPECT_EQ(RunWithFake().outcome, CheckOutcome::kFound);
    ASSERT_EQ(Fake().sddls.size(), 1u);
    EXPECT_EQ(Narrow(Fake().sddls[0]), c.sddl);
    ASSERT_EQ(Fake().tool_temps.size(), 1u);
    const std::string temp = Narrow(Fake().tool_temps[0]);
    EXPECT_EQ(temp.substr(0, std::string(c.directory).size()), c.directory);
    EXPECT_EQ(temp.size(), std::string(c.directory).size() + 32);
    // The tool's environment is its own, nothing of the installer's, and
    // it works in the system directory, not the installer's.
    ASSERT_EQ(Fake().tool_environments.size(), 1u);
    std::string environment;
    for (const char16_t unit : Fake().tool_environments[0]) {
      environment += unit == 0 ? '|' : static_cast<char>(unit);
    }
    EXPECT_EQ(environment,
              "SETUP_PROCESSES_FOUND_PROCESSES=1|"
              "SystemDrive=C:|SystemRoot=C:\\Windows|TEMP=" +
                  temp + "|TMP=" + temp + "|windir=C:\\Windows||");
    ASSERT_EQ(Fake().tool_directories.size(), 1u);
    EXPECT_EQ(Narrow(Fake().tool_directories[0]), "C:\\Windows\\System32");
    ExpectNothingLeft();
  }
}

// Any directory above the system's temporary directory that a standard user
// could own or re-point makes the answer unknown before anything is made.
TEST(CheckTest, PathComponentsVouchedFor) {
  const char16_t kUser[] = u"S-1-5-21-1-2-3-1001";
  const struct {
    const char* name;
    const char16_t* path;
    DirectoryFacts facts;
    CheckOutcome outcome;
  } cases[] = {
      {"root a reparse point",
       u"C:\\",
       {true, true, u"S-1-5-18"},
       CheckOutcome::kUnknown},
      {"Windows a junction",
       u"C:\\Windows",
       {true, true, u"S-1-5-18"},
       CheckOutcome::kUnknown},
      {"Temp a junction",
       u"C:\\Windows\\Temp",
       {true, true, u"S-1-5-18"},
       CheckOutcome::kUnknown},
      // Where owners are not kept, a link is still refused.
      {"Temp a link, no owners",
       u"C:\\Windows\\Temp",
       {true, false, kUser},
       CheckOutcome::kUnknown},
      {"Temp owned by the user",
       u"C:\\Windows\\Temp",
       {false, true, kUser},
       CheckOutcome::kUnknown},
      {"root owned by the user",
       u"C:\\",
       {false, true, kUser},
       CheckOutcome::kUnknown},
      // The owners a standard user cannot be.
      {"owned by Administrators",
       u"C:\\Windows",
       {false, true, u"S-1-5-32-544"},
       CheckOutcome::kFound},
      {"owned by TrustedInstaller",
       u"C:\\Windows",
       {false, true,
        u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
       CheckOutcome::kFound},
      // A system that keeps no owners (Wine) has no owner to judge.
      {"owners not kept",
       u"C:\\Windows\\Temp",
       {false, false, kUser},
       CheckOutcome::kFound},
      // Where Windows keeps owners, a volume that keeps no permissions
      // (FAT) lets any user replace anything on it.
      {"Temp on a volume without permissions",
       u"C:\\Windows\\Temp",
       {false, true, u"S-1-5-18", false},
       CheckOutcome::kUnknown},
      {"root on a volume without permissions",
       u"C:\\",
       {false, true, u"S-1-5-18", false},
       CheckOutcome::kUnknown},
      // Wine keeps neither: nothing to judge.
      {"neither owners nor permissions kept",
       u"C:\\Windows\\Temp",
       {false, false, kUser, false},
       CheckOutcome::kFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSystem();
    Fake().facts[c.path] = c.facts;
    const CheckResult result = RunWithFake();
    EXPECT_EQ(Narrow(CheckOutcomeName(result.outcome)),
              Narrow(CheckOutcomeName(c.outcome)));
    if (c.outcome == CheckOutcome::kUnknown) {
      EXPECT_TRUE(Fake().sddls.empty()) << "a directory made below it";
      EXPECT_NE(result.why.find(c.path), std::u16string::npos)
          << Narrow(result.why);
    }
    ExpectNothingLeft();
  }
  // Unelevated, the user's own directories are the user's to own.
  ArrangeWorkingSystem();
  Fake().elevated = false;
  Fake().facts[u"C:\\Users\\me\\AppData\\Local\\Temp"] = {true, true, kUser};
  EXPECT_EQ(RunWithFake().outcome, CheckOutcome::kFound);
  ExpectNothingLeft();
}

// A process whose image is not the held copy never runs an instruction.
TEST(CheckTest, ImageNotTheHeldCopy) {
  ArrangeWorkingSystem();
  Fake().recorded_image = u"C:\\Users\\me\\AppData\\Local\\Temp\\evil.exe";
  const CheckResult result = RunWithFake();
  EXPECT_EQ(result.outcome, CheckOutcome::kUnknown);
  EXPECT_NE(result.why.find(u"evil.exe"), std::u16string::npos);
  EXPECT_TRUE(Fake().started);
  EXPECT_FALSE(Fake().resumed) << "the process was resumed";
  EXPECT_TRUE(Fake().ended);
  ExpectNothingLeft();
}

TEST(CheckTest, TimeLimit) {
  // The one limit shipped kits wait; this build is not a short-limit one.
  EXPECT_EQ(kShippedTimeLimitMs, 120u * 1000u);
  EXPECT_EQ(CheckTimeLimitMs(), kShippedTimeLimitMs);

  ArrangeWorkingSystem();
  Fake().tool_hangs = true;
  const CheckResult result = RunWithFake();
  EXPECT_EQ(result.outcome, CheckOutcome::kUnknown);
  ASSERT_FALSE(Fake().waits_ms.empty());
  EXPECT_EQ(Fake().waits_ms[0], kShippedTimeLimitMs);
  EXPECT_EQ(Narrow(result.why),
            "the tool did not end within 120 s and was ended");
  bool job_ended = false;
  for (const std::string& event : Fake().events) {
    job_ended = job_ended || event == "end job";
  }
  EXPECT_TRUE(job_ended);
  ExpectNothingLeft();
}

bool Logged(const std::u16string& line) {
  for (const std::u16string& logged : Fake().log) {
    if (logged == line) return true;
  }
  return false;
}

// Whatever was put into the private directory goes with it, through the
// check's handles: a link as itself, never what it leads to (the fake fails
// a listing through one), and what appears as the directory is marked, too.
TEST(CheckTest, WhatWasPutInThePrivateDirectoryGoes) {
  using Kind = FakePlant::Kind;
  std::vector<FakePlant> deep;
  std::u16string nested;
  for (int level = 0; level < 18; ++level) {
    nested += (nested.empty() ? u"" : u"\\") + std::u16string(u"d");
    deep.push_back({nested, Kind::kDirectory});
  }
  const struct {
    const char* why;
    std::vector<FakePlant> plants;
    int plants_when_marked;
    bool emptied;
  } cases[] = {
      {"a file beside the report", {{u"extra.txt", Kind::kFile}}, 0, true},
      {"a tree of directories and files",
       {{u"a", Kind::kDirectory},
        {u"a\\b", Kind::kDirectory},
        {u"a\\b\\c.txt", Kind::kFile},
        {u"a\\d.txt", Kind::kFile},
        {u"e", Kind::kDirectory}},
       0,
       true},
      // Emptied, a link to a directory elsewhere would empty that one.
      {"a link to a directory elsewhere",
       {{u"l", Kind::kLink}, {u"a", Kind::kDirectory}, {u"a\\l", Kind::kLink}},
       0,
       true},
      {"files appearing as the directory is marked", {}, 3, true},
      // Someone who keeps putting files in wins only a directory that
      // stays: the check gives up, closes everything and says so.
      {"files appearing for ever", {}, 1000, false},
      {"directories deeper than the check follows", deep, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ArrangeWorkingSystem();
    Fake().tool_plants = c.plants;
    Fake().plants_when_marked = c.plants_when_marked;
    const CheckResult result = RunWithFake();
    // The answer stands: the report was read before anything was removed.
    EXPECT_EQ(result.outcome, CheckOutcome::kFound);
    EXPECT_EQ(Logged(u"the private directory could not be emptied"),
              !c.emptied);
    if (c.emptied) {
      ExpectNothingLeft();
    } else {
      EXPECT_TRUE(Fake().handles.empty()) << "a handle left open";
    }
  }
}

// An installer killed at any moment: the system closes its handles in
// ascending order, and that alone must leave nothing of the check, so the
// job's comes first (the tool ends before the files it holds are let go)
// and the directory's after every file's. Instants remain: between the
// copy's writing and its holding (no handle holds it), between a file's
// holding and the directory's handle moving after it, and, where the system
// cannot make the tool inside its job (before Windows 10), between the
// tool's start and its joining the job (nothing would end it).
TEST(CheckTest, KilledAtAnyMomentLeavesNothing) {
  const auto left_if_killed_now = [] {
    const FakeCheckHost saved = Fake();
    FakeCheckHost& fake = Fake();
    fake.on_call = nullptr;
    std::vector<HostHandle> open;
    for (const auto& handle : fake.handles) open.push_back(handle.first);
    for (const HostHandle handle : open) CloseHostHandle(handle);
    std::string left;
    for (const auto& file : fake.files) left += Narrow(file.first) + " ";
    for (const auto& path : fake.directories) left += Narrow(path) + " ";
    if (fake.started && !fake.ended && !fake.exited) left += "the tool ";
    Fake() = saved;
    return left;
  };
  for (const bool elevated : {true, false}) {
    for (const bool starts_in_job : {true, false}) {
      ArrangeWorkingSystem();
      Fake().elevated = elevated;
      Fake().starts_in_job = starts_in_job;
      std::vector<std::string> left;
      Fake().on_call = [&] { left.push_back(left_if_killed_now()); };
      ASSERT_EQ(RunWithFake().outcome, CheckOutcome::kFound);
      const std::vector<std::string> calls = Fake().calls;
      ASSERT_EQ(left.size(), calls.size());
      bool copy_held = false;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(
            std::string(elevated ? "elevated" : "unelevated") +
            (starts_in_job ? ", made in its job" : ", put in its job") +
            ": killed at call " + std::to_string(i) + ", " + calls[i]);
        const bool unheld_copy = calls[i] == "OpenHeldFile" && !copy_held;
        copy_held = copy_held || calls[i] == "OpenHeldFile";
        if (unheld_copy || calls[i] == "HoldAfter" ||
            calls[i] == "AssignToJob") {
          continue;
        } else {
          EXPECT_EQ(left[i], "");
        }
      }
      ExpectNothingLeft();
    }
  }
}

// Every call the check makes fails in turn. Until the report has been read
// whole, a failure gives unknown; after it, the answer stands. Either way
// everything is let go of and nothing stays.
TEST(CheckTest, EachCallFailingInTurn) {
  const struct {
    const char* name;
    bool elevated;
    std::u16string report;
    bool starts_in_job = true;
  } scenarios[] = {
      {"elevated, none", true, u""},
      {"elevated, found", true, u"App.exe\n"},
      {"unelevated, none", false, u""},
      {"elevated, none, put in its job", true, u"", false},
  };
  for (const auto& scenario : scenarios) {
    const auto arrange = [&] {
      ArrangeWorkingSystem();
      Fake().elevated = scenario.elevated;
      Fake().tool_report.bytes = Utf16Le(scenario.report);
      Fake().starts_in_job = scenario.starts_in_job;
    };
    arrange();
    const CheckOutcome whole = RunWithFake().outcome;
    ASSERT_NE(whole, CheckOutcome::kUnknown) << scenario.name;
    const std::vector<std::string> calls = Fake().calls;
    // The report's read is the protocol's last step; what follows is
    // cleaning up.
    std::size_t last_step = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == "ReadHeldFile") last_step = i;
    }
    for (std::size_t position = 0; position < calls.size(); ++position) {
      SCOPED_TRACE(std::string(scenario.name) + ": call " +
                   std::to_string(position) + ", " + calls[position]);
      arrange();
      Fake().fail_call = static_cast<int>(position);
      const CheckResult result = RunWithFake();
      if (position <= last_step) {
        EXPECT_EQ(result.outcome, CheckOutcome::kUnknown);
        EXPECT_FALSE(result.why.empty());
      } else {
        EXPECT_EQ(result.outcome, whole);
      }
      ExpectNothingLeft();
    }
  }
}

// From some call on the system refuses everything, the cleanup's calls
// too. Still never none before the report was read, every handle is
// closed, and a tool that ran is ended by its job's closing at the latest.
// (What stays on disk then is whatever delete on close could not take.)
TEST(CheckTest, EveryCallFailingFromSomePointOn) {
  for (const bool elevated : {true, false}) {
    const auto arrange = [elevated] {
      ArrangeWorkingSystem();
      Fake().elevated = elevated;
      Fake().tool_report.bytes.clear();
    };
    arrange();
    ASSERT_EQ(RunWithFake().outcome, CheckOutcome::kNone);
    const std::vector<std::string> calls = Fake().calls;
    std::size_t last_step = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == "ReadHeldFile") last_step = i;
    }
    for (std::size_t position = 0; position < calls.size(); ++position) {
      SCOPED_TRACE(std::string(elevated ? "elevated" : "unelevated") +
                   ": from call " + std::to_string(position) + ", " +
                   calls[position]);
      arrange();
      Fake().fail_from = static_cast<int>(position);
      const CheckOutcome outcome = RunWithFake().outcome;
      EXPECT_EQ(outcome, position <= last_step ? CheckOutcome::kUnknown
                                               : CheckOutcome::kNone);
      for (const auto& open : Fake().handles) {
        ADD_FAILURE() << "left open: " << open.second.kind;
      }
      if (Fake().resumed) {
        EXPECT_TRUE(Fake().ended || Fake().exited) << "the tool runs on";
      }
    }
  }
}

}  // namespace
}  // namespace setup_processes
