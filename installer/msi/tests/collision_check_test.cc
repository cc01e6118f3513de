// The action's sequence against a scripted session: which outcome each
// failure gives, that values left in the session never survive, that the
// package's own policy decides the run's end, and that nothing the check made
// stays, its job closed last.
#include "collision_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>
#include <string>

#include "fake_action_host.h"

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
  return std::string(text.begin(), text.end());
}

// A first install where everything works, the package allows running and the
// tool finds two names; each case changes one part.
void ArrangeWorkingSession() {
  FakeActionHost& fake = Fake();
  fake = FakeActionHost();
  // Left from the command line or an earlier action: never to survive.
  fake.properties[kNamesProperty] = u"Stale.exe";
  fake.properties[kOutcomeProperty] = u"none";
  fake.properties[kRunKindProperty] = u"patch";
  fake.properties[kToolRowProperty] = u"SetupProcessesTool32";
  fake.package_properties[kAllowRunningSetting] = u"yes";
  fake.package_properties[kAllowUnknownSetting] = u"yes";
  fake.binary_rows[kToolRow32] = "MZ tool32";
  fake.binary_rows[kToolRow64] = "MZ tool64";
  fake.tool_report = Utf16Le(u"App.exe\nb.exe\n");
}

std::u16string PropertyOf(const std::u16string& name) {
  const auto found = Fake().properties.find(name);
  return found == Fake().properties.end() ? std::u16string() : found->second;
}

bool LogHasLineStarting(const std::u16string& start) {
  for (const std::u16string& line : Fake().log) {
    if (line.compare(0, start.size(), start) == 0) return true;
  }
  return false;
}

// What every run leaves: no handle open, the job (if any) closed last, and
// nothing the check made, unless the case says it could not be removed.
void ExpectCleanedUp(bool leaves_files) {
  const FakeActionHost& fake = Fake();
  for (const auto& open : fake.open_handles) {
    ADD_FAILURE() << "left open: " << open.second;
  }
  bool opened_job = false;
  for (const std::string& event : fake.events) {
    opened_job = opened_job || event == "open job";
  }
  if (opened_job) {
    EXPECT_EQ(fake.events.back(), "close job") << "the job was not closed last";
  }
  if (leaves_files) return;
  for (const std::u16string& path : fake.files_written) {
    EXPECT_EQ(fake.files.count(path), 0u) << Narrow(path) << " stayed";
  }
  for (const std::u16string& path : fake.directories_made) {
    EXPECT_EQ(fake.directories.count(path), 0u) << Narrow(path) << " stayed";
  }
}

struct CheckCase {
  const char* name;
  std::function<void(FakeActionHost&)> arrange;
  const char16_t* outcome;
  const char16_t* names;
  // The Binary row's bytes that ran; nullptr when the tool must not run.
  const char* program_run;
  // How a line of the log starts, after the action's own prefix.
  const char16_t* log;
  bool leaves_files = false;
};

TEST(CollisionCheckTest, OutcomesPropertiesAndCleanup) {
  const CheckCase cases[] = {
      // What the tool reports reaches the properties.
      {"two names", [](FakeActionHost&) {}, u"found", u"App.exe|b.exe",
       "MZ tool64", u"processes holding the module: App.exe|b.exe"},
      {"empty report", [](FakeActionHost& f) { f.tool_report.clear(); },
       u"none", u"", "MZ tool64", u"no process holds the module"},
      // The system, not the install's mode, picks the tool.
      {"32-bit Windows", [](FakeActionHost& f) { f.native_x64 = false; },
       u"found", u"App.exe|b.exe", "MZ tool32",
       u"processes holding the module: App.exe|b.exe"},
      // A taken name is tried again with a fresh one.
      {"three names taken", [](FakeActionHost& f) { f.names_taken = 3; },
       u"found", u"App.exe|b.exe", "MZ tool64",
       u"private directory C:\\Temp\\sp-"},
      // An image still mapped for a moment does not leave the copy behind.
      {"copy removed on a later try",
       [](FakeActionHost& f) { f.copy_removal_failures = 5; }, u"found",
       u"App.exe|b.exe", "MZ tool64",
       u"processes holding the module: App.exe|b.exe"},

      // What others put into the directory goes with it, even if it comes
      // back a few times.
      {"files planted in the directory",
       [](FakeActionHost& f) {
         f.planted_name = u"setup-processes.exe.swap";
         f.planted_returns = 5;
       },
       u"found", u"App.exe|b.exe", "MZ tool64",
       u"processes holding the module: App.exe|b.exe"},

      // Each failing step gives "unknown".
      {"architecture unknown",
       [](FakeActionHost& f) { f.architecture_known = false; }, u"unknown", u"",
       nullptr, u"unknown: the system's architecture is unknown"},
      {"row not in the package",
       [](FakeActionHost& f) { f.binary_rows.erase(kToolRow64); }, u"unknown",
       u"", nullptr, u"unknown: the Binary row SetupProcessesTool64 could"},
      {"row empty", [](FakeActionHost& f) { f.binary_rows[kToolRow64] = ""; },
       u"unknown", u"", nullptr,
       u"unknown: the Binary row SetupProcessesTool64 could"},
      {"elevation unknown",
       [](FakeActionHost& f) { f.elevation_known = false; }, u"unknown", u"",
       nullptr, u"unknown: the token's elevation is unknown"},
      {"temporary directory unknown",
       [](FakeActionHost& f) { f.temp_directory_known = false; }, u"unknown",
       u"", nullptr, u"unknown: the temporary-files directory is unknown"},
      {"random generator fails",
       [](FakeActionHost& f) { f.random_fails = true; }, u"unknown", u"",
       nullptr, u"unknown: the system's random generator failed"},
      {"every name taken", [](FakeActionHost& f) { f.names_taken = 4; },
       u"unknown", u"", nullptr,
       u"unknown: every private directory name tried was taken"},
      {"directory cannot be made",
       [](FakeActionHost& f) {
         f.directory_result = DirectoryOutcome::kFailed;
       },
       u"unknown", u"", nullptr,
       u"unknown: no private directory could be made in C:\\Temp\\"},
      // A copy that could not be held unchanged never runs.
      {"copy not held", [](FakeActionHost& f) { f.copy_write_fails = true; },
       u"unknown", u"", nullptr,
       u"unknown: the tool's copy could not be written and held unchanged"},
      {"tool does not start", [](FakeActionHost& f) { f.start_fails = true; },
       u"unknown", u"", nullptr, u"unknown: the tool could not be started"},
      {"tool hangs",
       [](FakeActionHost& f) { f.wait_result = WaitOutcome::kTimedOut; },
       u"unknown", u"", "MZ tool64",
       u"unknown: the tool did not end within 120 s and was ended"},
      {"wait fails",
       [](FakeActionHost& f) { f.wait_result = WaitOutcome::kFailed; },
       u"unknown", u"", "MZ tool64",
       u"unknown: the tool's end could not be awaited"},
      {"tool exits with 1", [](FakeActionHost& f) { f.tool_exit_code = 1; },
       u"unknown", u"", "MZ tool64", u"unknown: the tool exited with 1"},
      {"no report", [](FakeActionHost& f) { f.tool_writes_report = false; },
       u"unknown", u"", "MZ tool64", u"unknown: the tool wrote no report"},
      // A link at the report's name was put there by someone else.
      {"report not a plain file",
       [](FakeActionHost& f) { f.report_read = ReadOutcome::kNotPlain; },
       u"unknown", u"", "MZ tool64",
       u"unknown: the report is not a plain file of one link"},
      {"report unreadable",
       [](FakeActionHost& f) { f.report_read = ReadOutcome::kFailed; },
       u"unknown", u"", "MZ tool64", u"unknown: the report could not be read"},
      {"report cut short",
       [](FakeActionHost& f) { f.tool_report = Utf16Le(u"App.exe\nb.ex"); },
       u"unknown", u"", "MZ tool64",
       u"unknown: the report is not in the tool's form"},
      {"report with a byte-order mark",
       [](FakeActionHost& f) { f.tool_report = Utf16Le(u"\uFEFFFake.exe\n"); },
       u"unknown", u"", "MZ tool64",
       u"unknown: the report is not in the tool's form"},
      {"names refused",
       [](FakeActionHost& f) {
         f.refused_properties.insert(kNamesProperty);
         f.properties.erase(kNamesProperty);
       },
       u"unknown", u"", "MZ tool64",
       u"unknown: the installer refused COLLIDING_PROCESSES"},
      // Where the held copy cannot be deleted, it goes by its name.
      {"copy removed by name",
       [](FakeActionHost& f) { f.held_delete_fails = true; }, u"found",
       u"App.exe|b.exe", "MZ tool64",
       u"processes holding the module: App.exe|b.exe"},
      // What cannot be removed is said, and the answer stands.
      {"copy never removable",
       [](FakeActionHost& f) { f.copy_removal_failures = 1000; }, u"found",
       u"App.exe|b.exe", "MZ tool64", u"the tool's copy could not be removed",
       true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    c.arrange(Fake());
    EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionSucceeded);
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), Narrow(c.outcome));
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), Narrow(c.names));
    EXPECT_EQ(Narrow(PropertyOf(kRunKindProperty)), "install");
    // The row picked, or nothing: the session's earlier value never stays.
    const char* row = !Fake().architecture_known ? ""
                      : Fake().native_x64        ? "SetupProcessesTool64"
                                                 : "SetupProcessesTool32";
    EXPECT_EQ(Narrow(PropertyOf(kToolRowProperty)), row);

    if (c.program_run == nullptr) {
      EXPECT_TRUE(Fake().programs_run.empty());
    } else {
      ASSERT_EQ(Fake().programs_run.size(), 1u);
      EXPECT_EQ(Fake().programs_run[0], c.program_run);
      // The tool's TMP is the directory it was copied into, made just now.
      ASSERT_EQ(Fake().directories_made.size(), 1u);
      EXPECT_EQ(Narrow(Fake().tool_temp_directories[0]),
                Narrow(Fake().directories_made[0]));
      EXPECT_EQ(Narrow(Fake().directories_made[0]).substr(0, 11),
                "C:\\Temp\\sp-");
    }
    ExpectCleanedUp(c.leaves_files);
    EXPECT_TRUE(
        LogHasLineStarting(u"setup-processes: " + std::u16string(c.log)))
        << "no log line starting " << Narrow(c.log);
  }
}

// Elevated, the user's unelevated processes get nothing; otherwise the
// owner, whose token this is, may write too.
TEST(CollisionCheckTest, DescriptorFollowsElevation) {
  const struct {
    bool elevated;
    const char* sddl;
  } cases[] = {
      {true, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      {false, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elevated ? "elevated" : "not elevated");
    ArrangeWorkingSession();
    Fake().elevated = c.elevated;
    RunCollisionCheck(kFakeSession);
    ASSERT_EQ(Fake().directory_sddls.size(), 1u);
    EXPECT_EQ(Narrow(Fake().directory_sddls[0]), c.sddl);
  }
}

using Properties = std::map<std::u16string, std::u16string>;
using Conditions = std::map<std::u16string, ConditionResult>;

constexpr ConditionResult kTrue = ConditionResult::kTrue;
constexpr ConditionResult kFalse = ConditionResult::kFalse;
constexpr ConditionResult kError = ConditionResult::kError;
// The conditions the installer evaluates, as each kind of run makes it.
const Conditions kInstalled = {{u"Installed", kTrue}};
const Conditions kRepair = {{u"Installed", kTrue}, {u"REINSTALL", kTrue}};
const Conditions kUninstall = {
    {u"Installed", kTrue}, {u"REMOVE~=\"ALL\"", kTrue}, {u"REMOVE", kTrue}};

std::string Joined(const std::vector<std::u16string>& kinds) {
  std::string joined;
  for (const std::u16string& kind : kinds) {
    joined += (joined.empty() ? "" : "+") + Narrow(kind);
  }
  return joined;
}

// The kind is the installer's own evaluation: each case is how the
// installer answers, whatever a command line wrote into the properties.
TEST(CollisionCheckTest, KindsOfRunAsTheInstallerSeesThem) {
  const std::u16string old_code = u"{0LD}";
  const UpgradeRow upgrade = {u"{UPGRADE}", u"WIX_UPGRADE_DETECTED", 0x100};
  const std::u16string holds_old = u"WIX_UPGRADE_DETECTED >< \"{0LD}\"";
  const struct {
    const char* name;
    Conditions conditions;
    // The old product is registered under the package's upgrade code.
    bool old_registered;
    const char* kinds;
    std::function<void(FakeActionHost&)> arrange;
  } cases[] = {
      {"first install", {}, false, "install", {}},
      {"major upgrade: the property holds a registered related product",
       {{holds_old, kTrue}}, true, "upgrade", {}},
      // The command line may fill the property; without the product it
      // names registered as related, nothing is upgraded.
      {"forged upgrade code on a first install", {{holds_old, kFalse}}, false,
       "install", {}},
      {"related product registered, property without it", {}, true,
       "install", {}},
      {"a detect-only row is no upgrade", {{holds_old, kTrue}}, true,
       "install",
       [](FakeActionHost& f) { f.upgrade_rows[0].attributes |= 2; }},
      // When the installer cannot say, the run may be either.
      {"upgrade table unreadable", {}, false, "install+upgrade",
       [](FakeActionHost& f) { f.upgrade_table_readable = false; }},
      {"related products unlistable", {}, false, "install+upgrade",
       [](FakeActionHost& f) {
         f.unlistable_upgrade_codes.insert(u"{UPGRADE}");
       }},
      {"containment not evaluable", {{holds_old, kError}}, true,
       "install+upgrade", {}},
      {"installed unevaluable", {{u"Installed", kError}}, false, "unknown", {}},

      {"repair", kRepair, false, "repair", {}},
      {"patch", {{u"Installed", kTrue}, {u"PATCH", kTrue}}, false, "patch",
       {}},
      // A command line's PATCH beside REINSTALL may name no patch at all.
      {"patch with REINSTALL is a repair too",
       {{u"Installed", kTrue}, {u"PATCH", kTrue}, {u"REINSTALL", kTrue}},
       false, "patch+repair", {}},
      {"uninstall", kUninstall, false, "uninstall", {}},
      {"removing one feature", {{u"Installed", kTrue}, {u"REMOVE", kTrue}},
       false, "change", {}},
      {"maintenance run without requests", kInstalled, false, "change", {}},
      // REMOVE=" ALL" or "ALL " with REINSTALL: the installer's comparison
      // says no removal of all, and the run repairs.
      {"REMOVE not ALL to the installer, with REINSTALL",
       {{u"Installed", kTrue}, {u"REMOVE", kTrue}, {u"REINSTALL", kTrue}},
       false, "change+repair", {}},
      {"REMOVE=ALL with REINSTALL",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"REMOVE", kTrue},
        {u"REINSTALL", kTrue}},
       false, "uninstall+repair", {}},
      {"REMOVE=ALL with features added after it",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"ADDLOCAL OR ADDSOURCE OR ADDDEFAULT OR ADVERTISE OR COMPADDLOCAL "
         u"OR COMPADDSOURCE OR COMPADDDEFAULT OR FILEADDLOCAL OR "
         u"FILEADDSOURCE OR FILEADDDEFAULT",
         kTrue}},
       false, "uninstall+change", {}},
      {"REMOVE unevaluable",
       {{u"Installed", kTrue}, {u"REMOVE~=\"ALL\"", kError}}, false,
       "unknown", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    Fake().conditions = c.conditions;
    Fake().upgrade_rows = {upgrade};
    if (c.old_registered) Fake().related_products[u"{UPGRADE}"] = {old_code};
    if (c.arrange) c.arrange(Fake());
    EXPECT_EQ(Joined(RunKinds(kFakeSession)), c.kinds);
  }
}

struct PolicyCase {
  const char* name;
  // How the installer evaluates the run's conditions.
  Conditions installer;
  // Set in the session, as a command line would.
  Properties session;
  // The package's Property table.
  Properties package;
  // The tool's report; nullptr: it exits with 3.
  const char16_t* report;
  const char* kind;
  const char16_t* outcome;
  std::uint32_t result;
  bool error_shown;
};

TEST(CollisionCheckTest, ThePackagesPolicy) {
  const std::u16string holder = u"Holder.exe\n";
  const std::u16string none = u"";
  const PolicyCase cases[] = {
      // Names found stop every kind of run unless the package allows it.
      {"install with a holder", {}, {}, {}, holder.c_str(), "install",
       u"found", kActionFailedInstall, true},
      {"repair with a holder", kRepair, {}, {}, holder.c_str(), "repair",
       u"found", kActionFailedInstall, true},
      {"uninstall with a holder", kUninstall, {}, {}, holder.c_str(),
       "uninstall", u"found", kActionFailedInstall, true},
      {"allowed, any case and spaces", {}, {},
       {{kAllowRunningSetting, u"  YeS "}}, holder.c_str(), "install",
       u"found", kActionSucceeded, false},
      // Only the one documented value means on.
      {"allow 1 is not on", {}, {}, {{kAllowRunningSetting, u"1"}},
       holder.c_str(), "install", u"found", kActionFailedInstall, true},
      {"allow no is not on", {}, {}, {{kAllowRunningSetting, u"no"}},
       holder.c_str(), "install", u"found", kActionFailedInstall, true},
      // The session's values are the command line's: never the policy.
      {"allow from the command line", {},
       {{kAllowRunningSetting, u"yes"},
        {u"SETUP_PROCESSES_ALLOW_RUNNING", u"1"}},
       {}, holder.c_str(), "install", u"found", kActionFailedInstall, true},

      // Unknown stops the run too, unless the package allows going on.
      {"unknown stops", {}, {}, {}, nullptr, "install", u"unknown",
       kActionFailedInstall, true},
      {"unknown allowed", {}, {}, {{kAllowUnknownSetting, u" Yes"}}, nullptr,
       "install", u"unknown", kActionSucceeded, false},
      {"allowing names is not allowing unknown", {}, {},
       {{kAllowRunningSetting, u"yes"}}, nullptr, "install", u"unknown",
       kActionFailedInstall, true},
      {"unknown allowed from the command line", {},
       {{kAllowUnknownSetting, u"yes"}}, {}, nullptr, "install", u"unknown",
       kActionFailedInstall, true},
      {"fail-on cleared on the command line", {}, {{kFailOnSetting, u""}},
       {{kFailOnSetting, u"unknown"}, {kAllowUnknownSetting, u"yes"}},
       nullptr, "install", u"unknown", kActionFailedInstall, false},

      // Fail-on lists outcomes, matched without regard to case and spaces,
      // and wins over allowing.
      {"fail on unknown though allowed", {}, {},
       {{kFailOnSetting, u" Found ; UNKNOWN "}, {kAllowUnknownSetting, u"yes"}},
       nullptr, "install", u"unknown", kActionFailedInstall, false},
      {"fail on a longer word", {}, {},
       {{kFailOnSetting, u"unknowns"}, {kAllowUnknownSetting, u"yes"}},
       nullptr, "install", u"unknown", kActionSucceeded, false},
      {"none never fails", {}, {}, {{kFailOnSetting, u"none;found;unknown"}},
       none.c_str(), "install", u"none", kActionSucceeded, false},
      {"fail on found though allowed", {}, {},
       {{kAllowRunningSetting, u"yes"}, {kFailOnSetting, u"found"}},
       holder.c_str(), "install", u"found", kActionFailedInstall, false},

      // Leaving kinds out: the outcome says so, and the run goes on.
      {"uninstall skipped", kUninstall, {},
       {{kSkipSetting, u" Repair ; UNINSTALL "}, {kFailOnSetting, u"unknown"}},
       holder.c_str(), "uninstall", u"skipped", kActionSucceeded, false},
      {"another kind skipped", kUninstall, {}, {{kSkipSetting, u"repair"}},
       holder.c_str(), "uninstall", u"found", kActionFailedInstall, true},
      {"skip from the command line", {}, {{kSkipSetting, u"install"}}, {},
       holder.c_str(), "install", u"found", kActionFailedInstall, true},
      // A run of several kinds is left out only when each of them is.
      {"uninstall and repair, uninstall skipped",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"REINSTALL", kTrue}},
       {}, {{kSkipSetting, u"uninstall"}}, holder.c_str(), "uninstall+repair",
       u"found", kActionFailedInstall, true},
      {"uninstall and repair, both skipped",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"REINSTALL", kTrue}},
       {}, {{kSkipSetting, u"repair;uninstall"}}, holder.c_str(),
       "uninstall+repair", u"skipped", kActionSucceeded, false},
      // What the installer cannot say is checked, whatever the list says.
      {"unknown kind never skipped", {{u"Installed", kError}}, {},
       {{kSkipSetting, u"unknown;install;change"}}, holder.c_str(), "unknown",
       u"found", kActionFailedInstall, true},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    Fake().package_properties = c.package;
    Fake().conditions = c.installer;
    for (const auto& property : c.session) {
      Fake().properties[property.first] = property.second;
    }
    if (c.report == nullptr) {
      Fake().tool_exit_code = 3;
    } else {
      Fake().tool_report = Utf16Le(c.report);
    }
    EXPECT_EQ(RunCollisionCheck(kFakeSession), c.result);
    EXPECT_EQ(Narrow(PropertyOf(kRunKindProperty)), c.kind);
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), Narrow(c.outcome));
    const bool found = std::u16string(c.outcome) == u"found";
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), found ? "Holder.exe" : "");
    const bool skipped = std::u16string(c.outcome) == u"skipped";
    EXPECT_EQ(Fake().programs_run.size(), skipped ? 0u : 1u);
    EXPECT_EQ(Narrow(PropertyOf(kToolRowProperty)),
              skipped ? "" : "SetupProcessesTool64");
    ASSERT_EQ(Fake().errors_shown.size(), c.error_shown ? 1u : 0u);
    // The message for unknown says so, with the log line that says why.
    if (c.error_shown && !found) {
      EXPECT_NE(Narrow(Fake().errors_shown[0])
                    .find("could not tell whether programs are using "
                          "Vellicor.dll"),
                std::string::npos);
      EXPECT_NE(Narrow(Fake().errors_shown[0])
                    .find("\"setup-processes: unknown: the tool exited with "
                          "3\""),
                std::string::npos);
    }
    ExpectCleanedUp(false);
  }
}

// A package whose policy cannot be read fails the run, after checking.
TEST(CollisionCheckTest, UnreadablePolicyFails) {
  ArrangeWorkingSession();
  Fake().package_table_readable = false;
  Fake().tool_report.clear();
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), "none");
  EXPECT_TRUE(LogHasLineStarting(
      u"setup-processes: the package's Property table could not be read"));
}

TEST(CollisionCheckTest, NamesJoinedByWhatNoFileNameHolds) {
  EXPECT_EQ(Narrow(JoinNames({})), "");
  EXPECT_EQ(Narrow(JoinNames({u"a.exe"})), "a.exe");
  // One holder whose name holds ';' stays one name.
  EXPECT_EQ(Narrow(JoinNames({u"Evil;Setup.exe", u"b"})), "Evil;Setup.exe|b");
}

TEST(CollisionCheckTest, ListsMatchWholeItems) {
  const struct {
    const char16_t* list;
    const char16_t* word;
    bool listed;
  } cases[] = {
      {u"found;unknown", u"unknown", true},
      {u" Found ", u"found", true},
      {u"\tUNKNOWN\t;x", u"unknown", true},
      {u"found", u"foun", false},
      {u"founds", u"found", false},
      {u"fo und", u"found", false},
      {u"", u"found", false},
      {u";;", u"found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(std::u16string(c.list)) + " / " +
                 Narrow(std::u16string(c.word)));
    EXPECT_EQ(ListedIn(c.list, c.word), c.listed);
  }
}

}  // namespace
