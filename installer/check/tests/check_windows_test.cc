// The check over Windows' own calls (Wine's, in the test builds), with a
// stand-in for the tool: what it answers, and that nothing stays.
#include <gtest/gtest.h>

#include "real_check.h"

namespace setup_processes {
namespace {

TEST(CheckWindowsTest, StandInOutcomes) {
  const struct {
    const wchar_t* mode;
    CheckOutcome outcome;
    const char* why;
  } cases[] = {
      {L"none", CheckOutcome::kNone, ""},
      {L"found", CheckOutcome::kFound, ""},
      {L"exit3", CheckOutcome::kUnknown, "the tool exited with 3"},
      {L"silent", CheckOutcome::kUnknown, "the tool wrote no report"},
      // The report's file is the check's own: a tool that would put a
      // directory in its place cannot, and wrote nothing.
      {L"directory", CheckOutcome::kUnknown, "the tool wrote no report"},
      // What a tool leaves beside its report goes with the directory,
      // read-only files and directories inside others too.
      {L"planted", CheckOutcome::kNone, ""},
      // Read no further than its size says.
      {L"huge", CheckOutcome::kUnknown,
       "the report is larger than any the tool writes"},
  };
  for (const auto& c : cases) {
    const std::wstring mode = c.mode;
    SCOPED_TRACE(std::string(mode.begin(), mode.end()));
    const RealRun run = RunStandIn(c.mode);
    EXPECT_EQ(Narrow(CheckOutcomeName(run.result.outcome)),
              Narrow(CheckOutcomeName(c.outcome)));
    EXPECT_EQ(Narrow(run.result.why), c.why);
    for (const std::u16string& line : run.log) {
      // Anything the check could not undo is logged.
      EXPECT_EQ(line.find(u"could not be"), std::u16string::npos)
          << Narrow(line);
    }
    ExpectDirectoryGone(run);
    if (c.outcome == CheckOutcome::kFound) {
      // The stand-in ran in the private directory: its TEMP is that one.
      ASSERT_EQ(run.result.names.size(), 2u);
      EXPECT_EQ(Narrow(run.result.names[0]), "Alpha.exe");
      EXPECT_EQ(Narrow(run.result.names[1]), Narrow(run.directory) + "\\");
      // The processes behind them, read back from beside the report.
      ASSERT_EQ(run.result.processes.size(), 2u);
      EXPECT_NE(run.result.processes[0].process_id, 0u);
      EXPECT_NE(run.result.processes[0].creation_time, 0u);
      EXPECT_EQ(run.result.processes[1].process_id, 4294967295u);
    }
  }
}

// The tool's environment is a small one of its own, and it works in the
// system directory: nothing of the installer's (its PATH, a compatibility
// layer, its working directory) reaches it.
TEST(CheckWindowsTest, TheToolsOwnSurroundings) {
  SetEnvironmentVariableW(L"__COMPAT_LAYER", L"RunAsInvoker");
  const RealRun run = RunStandIn(L"surroundings");
  SetEnvironmentVariableW(L"__COMPAT_LAYER", nullptr);
  ASSERT_EQ(run.result.outcome, CheckOutcome::kFound) << Narrow(run.result.why);
  wchar_t windows[MAX_PATH + 1];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  ASSERT_TRUE(length > 2 && length <= MAX_PATH);
  const std::string system(windows, windows + length);
  const std::string directory = Narrow(run.directory);
  const auto lower = [](std::string text) {
    for (char& letter : text) {
      if (letter >= 'A' && letter <= 'Z') {
        letter = static_cast<char>(letter + 32);
      }
    }
    return text;
  };
  std::string got;
  for (const std::u16string& name : run.result.names) {
    // Wine adds variables of its own to every process's environment.
    if (name.compare(0, 4, u"WINE") == 0) continue;
    got += Narrow(name) + "|";
  }
  // The working directory as the system spells it.
  EXPECT_EQ(lower(got),
            lower("SETUP_PROCESSES_FOUND_PROCESSES=1|SystemDrive=" +
                  system.substr(0, 2) + "|SystemRoot=" + system +
                  "|TEMP=" + directory + "|TMP=" + directory +
                  "|cwd=" + system + "\\System32|windir=" + system + "|"));
  ExpectDirectoryGone(run);
}

// The system's temporary directory as the check names it, "...\Temp\".
std::string SystemTemp() {
  wchar_t windows[MAX_PATH + 1];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  std::string temp;
  for (UINT i = 0; i < length && length <= MAX_PATH; ++i) {
    temp.push_back(static_cast<char>(windows[i]));
  }
  return temp + "\\Temp\\";
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Impersonates the unelevated token linked to this process's own while it
// lives, as an elevated installer acting for its user would.
class ImpersonatingUnelevated {
 public:
  ImpersonatingUnelevated() {
    HANDLE token = nullptr;
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const bool got = GetTokenInformation(token, TokenLinkedToken, &linked,
                                         sizeof linked, &size) != 0;
    CloseHandle(token);
    if (!got) return;
    // The linked token comes as an impersonation token already.
    impersonating_ = SetThreadToken(nullptr, linked.LinkedToken) != 0;
    CloseHandle(linked.LinkedToken);
  }
  ImpersonatingUnelevated(const ImpersonatingUnelevated&) = delete;
  ImpersonatingUnelevated& operator=(const ImpersonatingUnelevated&) = delete;
  ~ImpersonatingUnelevated() {
    if (impersonating_) RevertToSelf();
  }
  bool impersonating() const { return impersonating_; }

 private:
  bool impersonating_ = false;
};

// An elevated installer whose thread impersonates its unelevated user still
// starts an elevated tool: the directory goes where that user cannot reach,
// not into the user's %TEMP%.
TEST(CheckWindowsTest, ImpersonatingTheUnelevatedUser) {
  RealRun run;
  {
    ImpersonatingUnelevated impersonation;
    ASSERT_TRUE(impersonation.impersonating());
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation,
                                    sizeof elevation, &size));
    CloseHandle(token);
    ASSERT_EQ(elevation.TokenIsElevated, 0u) << "the thread is elevated";
    run = RunStandIn(L"found");
  }
  const std::string directory = Lower(Narrow(run.directory));
  const std::string temp = Lower(SystemTemp());
  EXPECT_EQ(directory.substr(0, temp.size()), temp);
  EXPECT_NE(run.result.outcome, CheckOutcome::kNone);
  ExpectDirectoryGone(run);
}

// The shipped limit, in the library every kit links.
TEST(CheckWindowsTest, ShippedTimeLimit) {
  EXPECT_EQ(CheckTimeLimitMs(), kShippedTimeLimitMs);
}

// A console process of the installer's own, started here: its ID and
// creation time as the tool would record them. Ended when this goes.
class ConsoleProcess {
 public:
  ConsoleProcess() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    path.resize(path.rfind(L'\\') + 1);
    path += L"check_stand_in.exe";
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    SetEnvironmentVariableW(L"SETUP_PROCESSES_STAND_IN", L"hang");
    const BOOL started =
        CreateProcessW(path.c_str(), &command_line[0], nullptr, nullptr, FALSE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info_);
    SetEnvironmentVariableW(L"SETUP_PROCESSES_STAND_IN", nullptr);
    if (!started) return;
    FILETIME created, exited, kernel, user;
    GetProcessTimes(info_.hProcess, &created, &exited, &kernel, &user);
    found_.process_id = info_.dwProcessId;
    found_.creation_time = static_cast<std::uint64_t>(created.dwHighDateTime)
                               << 32 |
                           created.dwLowDateTime;
    found_.image_name = u"check_stand_in.exe";
  }
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;
  ~ConsoleProcess() {
    if (info_.hProcess == nullptr) return;
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  bool started() const { return info_.hProcess != nullptr; }
  bool running() const {
    return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
  }
  const FoundProcess& found() const { return found_; }

 private:
  PROCESS_INFORMATION info_ = {};
  FoundProcess found_;
};

// A close over Windows' own calls: a process whose creation time is not the
// one found is never touched, a console one is left alone unless the person
// said yes to ending it, and the check runs again whatever happened.
TEST(CheckWindowsTest, CloseOverTheRealCalls) {
  const struct {
    const char* name;
    std::uint64_t time_off_by;
    bool force;
    bool runs_on;
    const char* left;
    const char* logged;
  } cases[] = {
      {"another creation time", 1, true, true, "not the one found",
       "is not the process found"},
      {"a console process, no yes", 0, false, true, "no window",
       "has no visible window"},
      {"a console process, yes", 0, true, false, "", "by force"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleProcess process;
    ASSERT_TRUE(process.started());
    CheckResult found;
    found.outcome = CheckOutcome::kFound;
    found.names = {process.found().image_name};
    found.processes = {process.found()};
    found.processes[0].creation_time += c.time_off_by;
    CloseRequest request;
    request.wait_ms = 1000;
    request.allow_force = c.force;
    int asked = 0;
    request.confirm_force = [&asked](const std::vector<std::u16string>&) {
      ++asked;
      return true;
    };
    if (!c.force) request.confirm_force = nullptr;
    std::vector<std::u16string> log;
    CloseResult closed = CloseFoundAndCheckAgain(
        found, request, StandInTold("none"),
        [&log](const std::u16string& line) { log.push_back(line); });
    EXPECT_EQ(process.running(), c.runs_on);
    EXPECT_EQ(Narrow(CheckOutcomeName(closed.after.outcome)), "none")
        << Narrow(closed.after.why);
    const std::string left =
        closed.left.empty()                              ? ""
        : closed.left[0].reason == LeftReason::kNoWindow ? "no window"
        : closed.left[0].reason == LeftReason::kNotTheOneFound
            ? "not the one found"
            : "other";
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(closed.forced.size(), c.runs_on ? 0u : 1u);
    // Only what is left of the found processes is asked about.
    EXPECT_EQ(asked, c.force && c.time_off_by == 0 ? 1 : 0);
    bool logged = false;
    for (const std::u16string& line : log) {
      logged = logged || Narrow(line).find(c.logged) != std::string::npos;
    }
    EXPECT_TRUE(logged) << c.logged;
    EXPECT_FALSE(closed.restart.open) << "Wine's Restart Manager closed it";
  }
}

// An installer started in a job: the tool still ends up in the check's
// kill-on-close job, broken away where the installer's job allows it,
// nested where it does not. Last here, since this process stays in both.
TEST(CheckWindowsTest, InsideTheInstallersJob) {
  const struct {
    const char* name;
    DWORD limits;
  } jobs[] = {
      {"a job that lets its processes break away",
       JOB_OBJECT_LIMIT_BREAKAWAY_OK},
      // Nested inside the first: breaking away is refused.
      {"a job that keeps its processes", 0},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    const HANDLE installer_job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(installer_job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = job.limits;
    ASSERT_TRUE(SetInformationJobObject(installer_job,
                                        JobObjectExtendedLimitInformation,
                                        &limits, sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(installer_job, GetCurrentProcess()));
    CloseHandle(installer_job);
    const RealRun run = RunStandIn(L"found");
    EXPECT_EQ(Narrow(CheckOutcomeName(run.result.outcome)), "found")
        << Narrow(run.result.why);
    ExpectDirectoryGone(run);
  }
}

}  // namespace
}  // namespace setup_processes
