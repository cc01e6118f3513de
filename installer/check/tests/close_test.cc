// Closing what a check found, against a scripted system: Restart Manager
// where it works, the window messages where it does not, force only with a
// yes, never a process other than the one found, and always a whole second
// check; nothing left open, whichever call fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check.h"
#include "fake_check_host.h"

namespace setup_processes {
namespace {

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) {
    narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return narrow;
}

std::string Joined(const std::vector<std::u16string>& names) {
  std::string joined;
  for (const std::u16string& name : names) {
    joined += (joined.empty() ? "" : ";") + Narrow(name);
  }
  return joined;
}

const char* ReasonName(LeftReason reason) {
  switch (reason) {
    case LeftReason::kDidNotClose:
      return "did not close";
    case LeftReason::kNoWindow:
      return "no window";
    case LeftReason::kExplorer:
      return "explorer";
    case LeftReason::kNotOurs:
      return "not ours";
    case LeftReason::kNotTheOneFound:
      return "not the one found";
  }
  return "?";
}

std::string Left(const std::vector<LeftProcess>& left) {
  std::string joined;
  for (const LeftProcess& process : left) {
    joined += (joined.empty() ? "" : ";") + Narrow(process.image_name) + ":" +
              ReasonName(process.reason);
  }
  return joined;
}

bool ToolBytes(ToolBuild, std::string& bytes) {
  bytes = "MZ tool";
  return true;
}

void LogLine(const std::u16string& line) { Fake().log.push_back(line); }

FakeRunning Running(std::uint32_t id, const std::u16string& image) {
  FakeRunning process;
  process.id = id;
  process.creation_time = 0x01DB000000000000ull + id;
  process.image = image;
  return process;
}

// A windowed program Restart Manager knows and closes.
FakeRunning Editor() { return Running(10, u"editor.exe"); }

// What every close leaves: no handle open and, unless a restart is still to
// come, no Restart Manager session.
void ExpectNothingOpen(const CloseResult& result) {
  for (const auto& open : Fake().handles) {
    ADD_FAILURE() << "left open: " << open.second.kind << " "
                  << Narrow(open.second.path);
  }
  EXPECT_EQ(Fake().rm_sessions_open, result.restart.open ? 1 : 0);
  EXPECT_TRUE(Fake().files.empty()) << "a check left a file";
}

CloseResult FindAndClose(const CloseRequest& request = CloseRequest()) {
  const CheckResult found = RunCheck(ToolBytes, LogLine);
  EXPECT_EQ(found.outcome, CheckOutcome::kFound);
  return CloseFoundAndCheckAgain(found, request, ToolBytes, LogLine);
}

bool Logged(const std::string& part) {
  for (const std::u16string& line : Fake().log) {
    if (Narrow(line).find(part) != std::string::npos) return true;
  }
  return false;
}

struct RestartManagerCase {
  const char* name;
  void (*arrange)(FakeCheckHost&);
  // Whether the shutdown is asked for, and whether Restart Manager (not the
  // fallback's message) closed the editor.
  bool shutdown;
  bool closed_by_rm;
  const char* logged;
};

// However Restart Manager fails or refuses, the editor is closed all the
// same by the fallback, and the second check says none. Only a close by
// Restart Manager itself keeps the session open for the restart.
TEST(CloseTest, RestartManagerPathAndItsFailures) {
  const RestartManagerCase cases[] = {
      {"it works", [](FakeCheckHost&) {}, true, true, "Restart Manager closed"},
      {"not there", [](FakeCheckHost& f) { f.rm_available = false; }, false,
       false, "not available"},
      {"RmStartSession fails",
       [](FakeCheckHost& f) { f.failing = {"RmStartSession"}; }, false, false,
       "RmStartSession failed with 5"},
      {"RmRegisterResources fails",
       [](FakeCheckHost& f) { f.failing = {"RmRegisterResources"}; }, false,
       false, "RmRegisterResources failed"},
      {"RmGetList fails", [](FakeCheckHost& f) { f.failing = {"RmGetList"}; },
       false, false, "RmGetList failed"},
      {"RmShutdown fails", [](FakeCheckHost& f) { f.failing = {"RmShutdown"}; },
       true, false, "RmShutdown answered 5"},
      {"RmEndSession fails",
       [](FakeCheckHost& f) {
         f.failing = {"RmEndSession"};
         f.rm_shutdown_closes = false;
       },
       true, false, "RmEndSession failed"},
      // Debian's Wine 8: every call succeeds, the list is empty, nothing
      // closes.
      {"lists nothing", [](FakeCheckHost& f) { f.running[0].rm_lists = false; },
       false, false, "it lists none of them"},
      {"answers success and closes nothing",
       [](FakeCheckHost& f) { f.rm_shutdown_closes = false; }, true, false,
       "RmShutdown answered 0"},
      // Its shutdown acts on its whole list: anything else listed, or a
      // reason to restart Windows, rules it out.
      {"reboot reasons",
       [](FakeCheckHost& f) {
         f.rm_reboot_reasons = kRmRebootSessionMismatch | 0x40;
       },
       false, false, "(another session, reasons 64)"},
      {"lists a process not found",
       [](FakeCheckHost& f) {
         f.rm_also_lists = {{{4, 1}, RmAppType::kService, false, u"svc"}};
       },
       false, false, "lists process 4, which was not found"},
      {"lists it with another creation time",
       [](FakeCheckHost& f) {
         f.rm_also_lists = {{{10, 1}, RmAppType::kMainWindow, true, u"x"}};
       },
       false, false, "which was not found"},
      {"a critical process",
       [](FakeCheckHost& f) { f.running[0].rm_type = RmAppType::kCritical; },
       false, false, "as critical"},
  };
  for (const RestartManagerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake() = FakeCheckHost();
    Fake().running = {Editor()};
    c.arrange(Fake());
    const CloseResult result = FindAndClose();
    EXPECT_EQ(result.after.outcome, CheckOutcome::kNone);
    EXPECT_EQ(Joined(result.closed), "editor.exe");
    EXPECT_TRUE(result.left.empty()) << Left(result.left);
    const FakeRunning& editor = Fake().running[0];
    EXPECT_EQ(editor.closed_by_rm, c.closed_by_rm);
    EXPECT_EQ(editor.asked, !c.closed_by_rm) << "the fallback's message";
    bool shut_down = false;
    for (const std::string& event : Fake().events) {
      shut_down = shut_down || event == "rm shutdown";
    }
    EXPECT_EQ(shut_down, c.shutdown);
    EXPECT_EQ(result.restart_manager_closed, c.closed_by_rm);
    EXPECT_EQ(result.restart.open, c.closed_by_rm);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    // Exactly the process found, by ID and creation time.
    for (const auto& registered : Fake().rm_registered) {
      ASSERT_EQ(registered.size(), 1u);
      EXPECT_EQ(registered[0].process_id, 10u);
      EXPECT_EQ(registered[0].creation_time, editor.creation_time);
    }
    ExpectNothingOpen(result);
    CloseResult finished = result;
    EXPECT_TRUE(RestartClosedPrograms(finished.restart, LogLine));
    EXPECT_EQ(Fake().running[0].restarted, c.closed_by_rm);
    EXPECT_FALSE(finished.restart.open);
    EXPECT_EQ(Fake().rm_sessions_open, 0);
  }
}

// RmShutdown that closes one of two (and says it could not close all): the
// one it closed is restarted after the install, the other is closed by its
// window; a restart that fails still ends the session.
TEST(CloseTest, PartialShutdownAndRestart) {
  for (const bool restart_fails : {false, true}) {
    SCOPED_TRACE(restart_fails ? "RmRestart fails" : "RmRestart works");
    Fake() = FakeCheckHost();
    FakeRunning stubborn = Running(11, u"viewer.exe");
    stubborn.rm_closes = false;
    Fake().running = {Editor(), stubborn};
    Fake().rm_shutdown_answer = 351;  // ERROR_FAIL_SHUTDOWN
    CloseResult result = FindAndClose();
    EXPECT_EQ(result.after.outcome, CheckOutcome::kNone);
    EXPECT_EQ(Joined(result.closed), "editor.exe;viewer.exe");
    EXPECT_TRUE(Fake().running[0].closed_by_rm);
    EXPECT_FALSE(Fake().running[0].asked);
    EXPECT_TRUE(Fake().running[1].asked);
    ASSERT_TRUE(result.restart.open);
    ExpectNothingOpen(result);
    if (restart_fails) Fake().failing = {"RmRestart"};
    EXPECT_EQ(RestartClosedPrograms(result.restart, LogLine), !restart_fails);
    EXPECT_EQ(Fake().running[0].restarted, !restart_fails);
    EXPECT_FALSE(Fake().running[1].restarted) << "not Restart Manager's";
    EXPECT_EQ(Fake().rm_sessions_open, 0);
    EXPECT_EQ(Logged("RmRestart failed"), restart_fails);
  }
  // A cancelled install ends the session without a restart.
  Fake() = FakeCheckHost();
  Fake().running = {Editor()};
  CloseResult result = FindAndClose();
  ASSERT_TRUE(result.restart.open);
  EndRestartSession(result.restart);
  EXPECT_EQ(Fake().rm_sessions_open, 0);
  EXPECT_FALSE(Fake().running[0].restarted);
  EXPECT_TRUE(RestartClosedPrograms(result.restart, LogLine));
}

struct HandOverCase {
  const char* name;
  void (*arrange)(FakeCheckHost&);
  // The key the installer gave out, as the caller passes it.
  const char16_t* key;
  bool registered;
  const char* logged;
};

// Handing what was found to the installer's own session: exactly the
// processes found, each still the one found and the installer's own, or
// nothing at all; never a shutdown or a restart, which are the session's
// starter's; and the joined handle ended on every path.
TEST(CloseTest, HandOverToTheInstallersSession) {
  const char16_t* const kKey = u"0123456789abcdef0123456789abcdef";
  const HandOverCase cases[] = {
      {"it works", [](FakeCheckHost&) {}, kKey, true,
       "hand-over: registered editor.exe (10)"},
      // The joined handle's end failing changes nothing registered.
      {"RmEndSession fails",
       [](FakeCheckHost& f) { f.failing = {"RmEndSession"}; }, kKey, true,
       "hand-over: RmEndSession failed with 5"},
      {"no key", [](FakeCheckHost&) {}, u"", false, "gave no session key"},
      {"not there", [](FakeCheckHost& f) { f.rm_available = false; }, kKey,
       false, "hand-over: Restart Manager is not available"},
      {"RmJoinSession fails",
       [](FakeCheckHost& f) { f.failing = {"RmJoinSession"}; }, kKey, false,
       "RmJoinSession failed with 5"},
      {"a key that is not the installer's", [](FakeCheckHost&) {},
       u"fedcba9876543210fedcba9876543210", false,
       "RmJoinSession failed with 1219"},
      {"RmRegisterResources fails",
       [](FakeCheckHost& f) { f.failing = {"RmRegisterResources"}; }, kKey,
       false, "hand-over: RmRegisterResources failed with 5"},
      // Its ID now names another program: neither it nor the other is
      // registered.
      {"a creation time that no longer matches",
       [](FakeCheckHost& f) { f.running[1].id_reused = true; }, kKey, false,
       "hand-over: viewer.exe (11) is not the process found"},
      {"another session", [](FakeCheckHost& f) { f.running[1].session = 2; },
       kKey, false, "is of another session or user"},
      {"another user",
       [](FakeCheckHost& f) { f.running[1].user = u"S-1-5-21-7-500"; }, kKey,
       false, "is of another session or user"},
      {"own session unknown",
       [](FakeCheckHost& f) { f.failing = {"GetOwnSessionAndUser"}; }, kKey,
       false, "own session and user are unknown"},
      {"cannot be opened",
       [](FakeCheckHost& f) { f.failing = {"OpenFoundProcess"}; }, kKey, false,
       "could not be opened"},
  };
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake() = FakeCheckHost();
    Fake().running = {Editor(), Running(11, u"viewer.exe")};
    const CheckResult found = RunCheck(ToolBytes, LogLine);
    ASSERT_EQ(found.outcome, CheckOutcome::kFound);
    c.arrange(Fake());
    EXPECT_EQ(HandFoundToInstallerSession(found, c.key, LogLine), c.registered);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    if (c.registered) {
      ASSERT_EQ(Fake().rm_registered.size(), 1u);
      const std::vector<RmProcess>& registered = Fake().rm_registered[0];
      ASSERT_EQ(registered.size(), 2u);
      for (std::size_t i = 0; i < registered.size(); ++i) {
        EXPECT_EQ(registered[i].process_id, Fake().running[i].id);
        EXPECT_EQ(registered[i].creation_time, Fake().running[i].creation_time);
      }
    } else {
      EXPECT_TRUE(Fake().rm_registered.empty());
    }
    EXPECT_EQ(Fake().rm_sessions_started, 0) << "a session of its own";
    for (const std::string& event : Fake().events) {
      EXPECT_NE(event, "rm shutdown");
    }
    for (const FakeRunning& process : Fake().running) {
      EXPECT_TRUE(process.running && !process.asked && !process.restarted);
    }
    // No handle, and no joined session, left open.
    for (const auto& open : Fake().handles) {
      ADD_FAILURE() << "left open: " << open.second.kind;
    }
    EXPECT_EQ(Fake().rm_sessions_open, 0);
  }
  // Whichever call fails, nothing is left open and nothing is shut down.
  Fake() = FakeCheckHost();
  Fake().running = {Editor(), Running(11, u"viewer.exe")};
  const CheckResult found = RunCheck(ToolBytes, LogLine);
  const std::size_t before = Fake().calls.size();
  HandFoundToInstallerSession(found, kKey, LogLine);
  const std::size_t calls = Fake().calls.size();
  for (std::size_t position = before; position < calls; ++position) {
    SCOPED_TRACE("call " + std::to_string(position));
    Fake().fail_call = static_cast<int>(position);
    Fake().calls.resize(before);
    Fake().rm_registered.clear();
    const bool registered = HandFoundToInstallerSession(found, kKey, LogLine);
    EXPECT_EQ(registered, !Fake().rm_registered.empty());
    EXPECT_TRUE(Fake().handles.empty());
    EXPECT_EQ(Fake().rm_sessions_open, 0);
  }
  // Nothing found, nothing handed over.
  Fake() = FakeCheckHost();
  CheckResult none;
  none.outcome = CheckOutcome::kNone;
  EXPECT_FALSE(HandFoundToInstallerSession(none, kKey, LogLine));
  EXPECT_EQ(Fake().rm_sessions_joined, 0);
}

struct FallbackCase {
  const char* name;
  std::vector<FakeRunning> running;
  const char* closed;
  const char* left;
  // The second check's names.
  const char* after;
  // Which IDs were sent WM_CLOSE, in order.
  std::vector<std::string> posted;
};

FakeRunning Refusing(std::uint32_t id, const std::u16string& image) {
  FakeRunning process = Running(id, image);
  process.closes_on_message = false;
  return process;
}

FakeRunning Console(std::uint32_t id, const std::u16string& image) {
  FakeRunning process = Running(id, image);
  process.windows = 0;
  return process;
}

// Where Restart Manager closes nothing (as under Wine), the check's own way:
// WM_CLOSE to the windows of exactly the processes found that are the
// installer's own, one bounded wait, and what is left named with why.
TEST(CloseTest, FallbackClosesOnlyWhatItMayAndNamesTheRest) {
  FakeRunning reused = Running(20, u"reused.exe");
  reused.id_reused = true;
  FakeRunning other_session = Running(21, u"other.exe");
  other_session.session = 2;
  FakeRunning other_user = Running(22, u"admin.exe");
  other_user.user = u"S-1-5-21-7-500";
  FakeRunning shut = Running(23, u"shut.exe");
  shut.opens = false;
  FakeRunning bystander = Running(12, u"twin.exe");
  bystander.holds = false;
  const FallbackCase cases[] = {
      {"graceful", {Editor()}, "editor.exe", "", "", {"post 10"}},
      {"refusing",
       {Refusing(11, u"stubborn.exe")},
       "",
       "stubborn.exe:did not close",
       "stubborn.exe",
       {"post 11"}},
      {"graceful and refusing together",
       {Editor(), Refusing(11, u"stubborn.exe")},
       "editor.exe",
       "stubborn.exe:did not close",
       "stubborn.exe",
       {"post 10", "post 11"}},
      {"console",
       {Console(13, u"tool.exe")},
       "",
       "tool.exe:no window",
       "tool.exe",
       {"post 13"}},
      // Explorer is not even asked: only Restart Manager brings it back.
      {"explorer",
       {Running(14, u"Explorer.EXE")},
       "",
       "Explorer.EXE:explorer",
       "Explorer.EXE",
       {}},
      // Two of one name: only the holder is found, so only it is closed.
      {"two of one name",
       {Running(15, u"twin.exe"), bystander},
       "twin.exe",
       "",
       "",
       {"post 15"}},
      // An ID that names another program by now is never touched.
      {"creation time no longer matches",
       {reused},
       "",
       "reused.exe:not the one found",
       "reused.exe",
       {}},
      {"another session",
       {other_session},
       "",
       "other.exe:not ours",
       "other.exe",
       {}},
      {"another user", {other_user}, "", "admin.exe:not ours", "admin.exe", {}},
      {"cannot be opened",
       {shut},
       "",
       "shut.exe:not the one found",
       "shut.exe",
       {}},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake() = FakeCheckHost();
    Fake().running = c.running;
    Fake().rm_shutdown_closes = false;
    CloseRequest request;
    request.wait_ms = 4000;
    const CloseResult result = FindAndClose(request);
    EXPECT_EQ(Joined(result.closed), c.closed);
    EXPECT_EQ(Left(result.left), c.left);
    EXPECT_TRUE(result.forced.empty());
    EXPECT_EQ(Joined(result.after.names), c.after);
    EXPECT_EQ(result.after.outcome, std::string(c.after).empty()
                                        ? CheckOutcome::kNone
                                        : CheckOutcome::kFound);
    std::vector<std::string> posted;
    for (const std::string& event : Fake().events) {
      if (event.rfind("post ", 0) == 0) posted.push_back(event);
    }
    EXPECT_EQ(posted, c.posted);
    for (const FakeRunning& process : Fake().running) {
      EXPECT_FALSE(process.forced) << Narrow(process.image);
      if (!process.holds) {
        EXPECT_TRUE(process.running && !process.asked) << "a bystander";
      }
    }
    // Untouchable ones are not even handed to Restart Manager.
    for (const auto& registered : Fake().rm_registered) {
      for (const RmProcess& one : registered) {
        EXPECT_TRUE(one.process_id == 10 || one.process_id == 11 ||
                    one.process_id == 13 || one.process_id == 14 ||
                    one.process_id == 15)
            << one.process_id;
      }
    }
    // One wait for all, bounded by the request (Restart Manager's settling
    // happens only for what it listed and shut down).
    EXPECT_LE(Fake().now_ms, 4000u + 2000u * c.running.size());
    ExpectNothingOpen(result);
  }
}

// Two refusing programs share one bounded wait: the second gets what the
// first left of it, not a wait of its own.
TEST(CloseTest, TheWaitIsBoundedForAll) {
  Fake() = FakeCheckHost();
  Fake().running = {Refusing(11, u"a.exe"), Refusing(12, u"b.exe")};
  Fake().rm_available = false;
  CloseRequest request;
  request.wait_ms = 3000;
  const CloseResult result = FindAndClose(request);
  EXPECT_EQ(Fake().now_ms, 3000u);
  EXPECT_EQ(Left(result.left), "a.exe:did not close;b.exe:did not close");
  EXPECT_EQ(result.after.outcome, CheckOutcome::kFound);
  ExpectNothingOpen(result);
}

// Force only where the author allows it and the person says yes in this
// run, and then only for what did not close; Explorer never.
TEST(CloseTest, ForceOnlyWithTheAuthorsAndThePersonsYes) {
  struct Case {
    const char* name;
    bool allow;
    int answer;  // -1: no one to ask; 0 no; 1 yes
    bool asked;
    const char* forced;
    const char* left;
  };
  const Case cases[] = {
      {"not allowed, asked yes", false, 1, false, "",
       "explorer.exe:explorer;stubborn.exe:did not close;tool.exe:no window"},
      {"allowed, silent run", true, -1, false, "",
       "explorer.exe:explorer;stubborn.exe:did not close;tool.exe:no window"},
      {"allowed, no", true, 0, true, "",
       "explorer.exe:explorer;stubborn.exe:did not close;tool.exe:no window"},
      {"allowed, yes", true, 1, true, "stubborn.exe;tool.exe",
       "explorer.exe:explorer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake() = FakeCheckHost();
    Fake().running = {Editor(), Refusing(11, u"stubborn.exe"),
                      Console(13, u"tool.exe"), Running(14, u"explorer.exe")};
    Fake().rm_available = false;
    CloseRequest request;
    request.allow_force = c.allow;
    if (c.answer >= 0) {
      request.confirm_force = [&c](const std::vector<std::u16string>& names) {
        Fake().force_asked.push_back(names);
        return c.answer == 1;
      };
    }
    const CloseResult result = FindAndClose(request);
    EXPECT_EQ(Joined(result.closed), "editor.exe");
    EXPECT_EQ(Joined(result.forced), c.forced);
    EXPECT_EQ(Left(result.left), c.left);
    ASSERT_EQ(Fake().force_asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(Joined(Fake().force_asked[0]), "stubborn.exe;tool.exe");
    }
    EXPECT_FALSE(Fake().running[3].forced) << "Explorer ended by force";
    ExpectNothingOpen(result);
  }
}

// No answer of found, nothing to close: nothing is touched, and the check
// still runs again.
TEST(CloseTest, NothingFoundNothingTouched) {
  Fake() = FakeCheckHost();
  Fake().running = {Editor()};
  for (const CheckOutcome outcome :
       {CheckOutcome::kNone, CheckOutcome::kUnknown}) {
    CheckResult found;
    found.outcome = outcome;
    const CloseResult result =
        CloseFoundAndCheckAgain(found, CloseRequest(), ToolBytes, LogLine);
    EXPECT_EQ(result.after.outcome, CheckOutcome::kFound);
    EXPECT_TRUE(Fake().running[0].running);
    EXPECT_FALSE(Fake().running[0].asked);
    EXPECT_TRUE(Fake().rm_registered.empty());
  }
  EXPECT_EQ(Fake().checks_started, 2);
}

// Every host call of a whole find-and-close fails in turn: never a process
// other than those found is touched, nothing is forced without a yes, the
// second answer is never none while a holder runs, and nothing stays open.
TEST(CloseTest, EachCallFailingInTurn) {
  const auto arrange = [] {
    Fake() = FakeCheckHost();
    FakeRunning bystander = Running(12, u"twin.exe");
    bystander.holds = false;
    Fake().running = {Editor(), Refusing(11, u"stubborn.exe"), bystander};
  };
  arrange();
  FindAndClose();
  const std::vector<std::string> calls = Fake().calls;
  for (std::size_t position = 0; position < calls.size(); ++position) {
    SCOPED_TRACE("call " + std::to_string(position) + ", " + calls[position]);
    arrange();
    Fake().fail_call = static_cast<int>(position);
    const CheckResult found = RunCheck(ToolBytes, LogLine);
    CloseResult result =
        CloseFoundAndCheckAgain(found, CloseRequest(), ToolBytes, LogLine);
    bool holder_runs = false;
    for (const FakeRunning& process : Fake().running) {
      EXPECT_FALSE(process.forced);
      holder_runs = holder_runs || (process.holds && process.running);
    }
    EXPECT_TRUE(Fake().running[2].running && !Fake().running[2].asked);
    if (holder_runs) {
      EXPECT_NE(result.after.outcome, CheckOutcome::kNone);
    }
    ExpectNothingOpen(result);
    RestartClosedPrograms(result.restart, LogLine);
    EXPECT_EQ(Fake().rm_sessions_open, 0);
  }
}

}  // namespace
}  // namespace setup_processes
