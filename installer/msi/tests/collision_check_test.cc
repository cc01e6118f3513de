// The action over a scripted session and check: which runs check, that the
// check's answer reaches the properties and values left in the session
// never survive, and that the package's own policy decides the run's end.
#include "collision_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_action_host.h"

namespace {

using setup_processes::CheckOutcome;
using setup_processes::CheckResult;
using setup_processes::ToolBuild;

std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

CheckResult None() {
  CheckResult result;
  result.outcome = CheckOutcome::kNone;
  return result;
}

CheckResult Found(std::vector<std::u16string> names) {
  CheckResult result;
  result.outcome = CheckOutcome::kFound;
  result.names = std::move(names);
  return result;
}

CheckResult Unknown(const std::u16string& why) {
  CheckResult result;
  result.why = why;
  return result;
}

// A first install where everything works, the package allows going on
// whatever the check finds and the check finds two names; each case changes
// one part.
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
  fake.check_result = Found({u"App.exe", u"b.exe"});
}

std::u16string PropertyOf(const std::u16string& name) {
  const auto found = Fake().properties.find(name);
  return found == Fake().properties.end() ? std::u16string() : found->second;
}

bool LogHasLine(const std::u16string& line) {
  for (const std::u16string& logged : Fake().log) {
    if (logged == line) return true;
  }
  return false;
}

// The check's answer, as the properties and the log hand it on.
TEST(CollisionCheckTest, TheChecksAnswerInTheProperties) {
  const struct {
    const char* name;
    std::function<void(FakeActionHost&)> arrange;
    const char* outcome;
    const char* names;
    // The tool's row named, and its bytes given to the check; nullptr:
    // none were.
    const char* row;
    const char* program_run;
    // A line of the log, after the action's own prefix.
    const char16_t* log;
  } cases[] = {
      {"none", [](FakeActionHost& f) { f.check_result = None(); }, "none", "",
       "SetupProcessesTool64", "MZ tool64", u"no process holds the module"},
      {"found",
       {},
       "found",
       "App.exe|b.exe",
       "SetupProcessesTool64",
       "MZ tool64",
       u"processes holding the module: App.exe|b.exe"},
      // The check's own lines reach the log with the action's prefix.
      {"unknown, with the check's reason",
       [](FakeActionHost& f) {
         f.check_log = {u"private directory C:\\Windows\\Temp\\sp-1"};
         f.check_result = Unknown(u"the tool exited with 1");
       },
       "unknown", "", "SetupProcessesTool64", "MZ tool64",
       u"unknown: the tool exited with 1"},
      {"the x86 tool where the check asks for it",
       [](FakeActionHost& f) { f.check_build = ToolBuild::kX86; }, "found",
       "App.exe|b.exe", "SetupProcessesTool32", "MZ tool32",
       u"processes holding the module: App.exe|b.exe"},
      {"no Binary row",
       [](FakeActionHost& f) { f.binary_rows.erase(kToolRow64); }, "unknown",
       "", "SetupProcessesTool64", nullptr,
       u"unknown: the tool's bytes could not be had"},
      {"an empty Binary row",
       [](FakeActionHost& f) { f.binary_rows[kToolRow64].clear(); }, "unknown",
       "", "SetupProcessesTool64", nullptr,
       u"unknown: the tool's bytes could not be had"},
      // Names the package cannot read leave it knowing nothing.
      {"names refused",
       [](FakeActionHost& f) {
         f.refused_properties.insert(kNamesProperty);
         f.properties.erase(kNamesProperty);
       },
       "unknown", "", "SetupProcessesTool64", "MZ tool64",
       u"unknown: the installer refused COLLIDING_PROCESSES"},
      // A name holding ';' stays one name.
      {"a name holding ;",
       [](FakeActionHost& f) {
         f.check_result = Found({u"Evil;Setup.exe", u"b.exe"});
       },
       "found", "Evil;Setup.exe|b.exe", "SetupProcessesTool64", "MZ tool64",
       u"processes holding the module: Evil;Setup.exe|b.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    if (c.arrange) c.arrange(Fake());
    EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionSucceeded);
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), c.outcome);
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), c.names);
    EXPECT_EQ(Narrow(PropertyOf(kRunKindProperty)), "install");
    EXPECT_EQ(Narrow(PropertyOf(kToolRowProperty)), c.row);
    if (c.program_run == nullptr) {
      EXPECT_TRUE(Fake().programs_run.empty());
    } else {
      ASSERT_EQ(Fake().programs_run.size(), 1u);
      EXPECT_EQ(Fake().programs_run[0], c.program_run);
    }
    for (const std::u16string& line : Fake().check_log) {
      EXPECT_TRUE(LogHasLine(u"setup-processes: " + line)) << Narrow(line);
    }
    EXPECT_TRUE(LogHasLine(u"setup-processes: " + std::u16string(c.log)))
        << "no log line " << Narrow(c.log);
  }
}

// The outcome refused: the run cannot say what it found, so it stops.
TEST(CollisionCheckTest, OutcomeRefusedStops) {
  ArrangeWorkingSession();
  Fake().package_properties.erase(kAllowUnknownSetting);
  Fake().refused_properties.insert(kOutcomeProperty);
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  EXPECT_TRUE(
      LogHasLine(u"setup-processes: unknown: the installer refused "
                 u"SETUP_PROCESSES_OUTCOME"));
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
       {{holds_old, kTrue}},
       true,
       "upgrade",
       {}},
      // The command line may fill the property; without the product it
      // names registered as related, nothing is upgraded.
      {"forged upgrade code on a first install",
       {{holds_old, kFalse}},
       false,
       "install",
       {}},
      {"related product registered, property without it",
       {},
       true,
       "install",
       {}},
      {"a detect-only row is no upgrade",
       {{holds_old, kTrue}},
       true,
       "install",
       [](FakeActionHost& f) { f.upgrade_rows[0].attributes |= 2; }},
      // When the installer cannot say, the run may be either.
      {"upgrade table unreadable",
       {},
       false,
       "install+upgrade",
       [](FakeActionHost& f) { f.upgrade_table_readable = false; }},
      {"related products unlistable",
       {},
       false,
       "install+upgrade",
       [](FakeActionHost& f) {
         f.unlistable_upgrade_codes.insert(u"{UPGRADE}");
       }},
      {"containment not evaluable",
       {{holds_old, kError}},
       true,
       "install+upgrade",
       {}},
      {"installed unevaluable", {{u"Installed", kError}}, false, "unknown", {}},

      {"repair", kRepair, false, "repair", {}},
      {"patch", {{u"Installed", kTrue}, {u"PATCH", kTrue}}, false, "patch", {}},
      // A command line's PATCH beside REINSTALL may name no patch at all.
      {"patch with REINSTALL is a repair too",
       {{u"Installed", kTrue}, {u"PATCH", kTrue}, {u"REINSTALL", kTrue}},
       false,
       "patch+repair",
       {}},
      {"uninstall", kUninstall, false, "uninstall", {}},
      {"removing one feature",
       {{u"Installed", kTrue}, {u"REMOVE", kTrue}},
       false,
       "change",
       {}},
      {"maintenance run without requests", kInstalled, false, "change", {}},
      // REMOVE=" ALL" or "ALL " with REINSTALL: the installer's comparison
      // says no removal of all, and the run repairs.
      {"REMOVE not ALL to the installer, with REINSTALL",
       {{u"Installed", kTrue}, {u"REMOVE", kTrue}, {u"REINSTALL", kTrue}},
       false,
       "change+repair",
       {}},
      {"REMOVE=ALL with REINSTALL",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"REMOVE", kTrue},
        {u"REINSTALL", kTrue}},
       false,
       "uninstall+repair",
       {}},
      {"REMOVE=ALL with features added after it",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"ADDLOCAL OR ADDSOURCE OR ADDDEFAULT OR ADVERTISE OR COMPADDLOCAL "
         u"OR COMPADDSOURCE OR COMPADDDEFAULT OR FILEADDLOCAL OR "
         u"FILEADDSOURCE OR FILEADDDEFAULT",
         kTrue}},
       false,
       "uninstall+change",
       {}},
      {"REMOVE unevaluable",
       {{u"Installed", kTrue}, {u"REMOVE~=\"ALL\"", kError}},
       false,
       "unknown",
       {}},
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
  // The one name the check finds; empty: none; nullptr: unknown.
  const char16_t* report;
  const char* kind;
  const char16_t* outcome;
  std::uint32_t result;
  bool error_shown;
};

TEST(CollisionCheckTest, ThePackagesPolicy) {
  const std::u16string holder = u"Holder.exe";
  const std::u16string none = u"";
  const PolicyCase cases[] = {
      // Names found stop every kind of run unless the package allows it.
      {"install with a holder",
       {},
       {},
       {},
       holder.c_str(),
       "install",
       u"found",
       kActionFailedInstall,
       true},
      {"repair with a holder",
       kRepair,
       {},
       {},
       holder.c_str(),
       "repair",
       u"found",
       kActionFailedInstall,
       true},
      {"uninstall with a holder",
       kUninstall,
       {},
       {},
       holder.c_str(),
       "uninstall",
       u"found",
       kActionFailedInstall,
       true},
      {"allowed, any case and spaces",
       {},
       {},
       {{kAllowRunningSetting, u"  YeS "}},
       holder.c_str(),
       "install",
       u"found",
       kActionSucceeded,
       false},
      // Only the one documented value means on.
      {"allow 1 is not on",
       {},
       {},
       {{kAllowRunningSetting, u"1"}},
       holder.c_str(),
       "install",
       u"found",
       kActionFailedInstall,
       true},
      {"allow no is not on",
       {},
       {},
       {{kAllowRunningSetting, u"no"}},
       holder.c_str(),
       "install",
       u"found",
       kActionFailedInstall,
       true},
      // The session's values are the command line's: never the policy.
      {"allow from the command line",
       {},
       {{kAllowRunningSetting, u"yes"},
        {u"SETUP_PROCESSES_ALLOW_RUNNING", u"1"}},
       {},
       holder.c_str(),
       "install",
       u"found",
       kActionFailedInstall,
       true},

      // Unknown stops the run too, unless the package allows going on.
      {"unknown stops",
       {},
       {},
       {},
       nullptr,
       "install",
       u"unknown",
       kActionFailedInstall,
       true},
      {"unknown allowed",
       {},
       {},
       {{kAllowUnknownSetting, u" Yes"}},
       nullptr,
       "install",
       u"unknown",
       kActionSucceeded,
       false},
      {"allowing names is not allowing unknown",
       {},
       {},
       {{kAllowRunningSetting, u"yes"}},
       nullptr,
       "install",
       u"unknown",
       kActionFailedInstall,
       true},
      {"unknown allowed from the command line",
       {},
       {{kAllowUnknownSetting, u"yes"}},
       {},
       nullptr,
       "install",
       u"unknown",
       kActionFailedInstall,
       true},
      {"fail-on cleared on the command line",
       {},
       {{kFailOnSetting, u""}},
       {{kFailOnSetting, u"unknown"}, {kAllowUnknownSetting, u"yes"}},
       nullptr,
       "install",
       u"unknown",
       kActionFailedInstall,
       false},

      // Fail-on lists outcomes, matched without regard to case and spaces,
      // and wins over allowing.
      {"fail on unknown though allowed",
       {},
       {},
       {{kFailOnSetting, u" Found ; UNKNOWN "}, {kAllowUnknownSetting, u"yes"}},
       nullptr,
       "install",
       u"unknown",
       kActionFailedInstall,
       false},
      {"fail on a longer word",
       {},
       {},
       {{kFailOnSetting, u"unknowns"}, {kAllowUnknownSetting, u"yes"}},
       nullptr,
       "install",
       u"unknown",
       kActionSucceeded,
       false},
      {"none never fails",
       {},
       {},
       {{kFailOnSetting, u"none;found;unknown"}},
       none.c_str(),
       "install",
       u"none",
       kActionSucceeded,
       false},
      {"fail on found though allowed",
       {},
       {},
       {{kAllowRunningSetting, u"yes"}, {kFailOnSetting, u"found"}},
       holder.c_str(),
       "install",
       u"found",
       kActionFailedInstall,
       false},

      // Leaving kinds out: the outcome says so, and the run goes on.
      {"uninstall skipped",
       kUninstall,
       {},
       {{kSkipSetting, u" Repair ; UNINSTALL "}, {kFailOnSetting, u"unknown"}},
       holder.c_str(),
       "uninstall",
       u"skipped",
       kActionSucceeded,
       false},
      {"another kind skipped",
       kUninstall,
       {},
       {{kSkipSetting, u"repair"}},
       holder.c_str(),
       "uninstall",
       u"found",
       kActionFailedInstall,
       true},
      {"skip from the command line",
       {},
       {{kSkipSetting, u"install"}},
       {},
       holder.c_str(),
       "install",
       u"found",
       kActionFailedInstall,
       true},
      // A run of several kinds is left out only when each of them is.
      {"uninstall and repair, uninstall skipped",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"REINSTALL", kTrue}},
       {},
       {{kSkipSetting, u"uninstall"}},
       holder.c_str(),
       "uninstall+repair",
       u"found",
       kActionFailedInstall,
       true},
      {"uninstall and repair, both skipped",
       {{u"Installed", kTrue},
        {u"REMOVE~=\"ALL\"", kTrue},
        {u"REINSTALL", kTrue}},
       {},
       {{kSkipSetting, u"repair;uninstall"}},
       holder.c_str(),
       "uninstall+repair",
       u"skipped",
       kActionSucceeded,
       false},
      // What the installer cannot say is checked, whatever the list says.
      {"unknown kind never skipped",
       {{u"Installed", kError}},
       {},
       {{kSkipSetting, u"unknown;install;change"}},
       holder.c_str(),
       "unknown",
       u"found",
       kActionFailedInstall,
       true},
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
      Fake().check_result = Unknown(u"the tool exited with 3");
    } else if (std::u16string(c.report).empty()) {
      Fake().check_result = None();
    } else {
      Fake().check_result = Found({c.report});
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
    if (c.error_shown && found) {
      EXPECT_EQ(Narrow(Fake().errors_shown[0]),
                "These programs are using Vellicor.dll: Holder.exe. Close "
                "them, then choose Retry; or choose Cancel to stop.");
    }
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
  }
}

// SetupProcessesClose=yes in the package's own table, and only there, closes
// what was found, never by force (a quiet run asks no one), ends Restart
// Manager's session, and goes on from the second answer alone.
TEST(CollisionCheckTest, ClosingAsThePackageSays) {
  const struct {
    const char* name;
    std::map<std::u16string, std::u16string> package;
    std::map<std::u16string, std::u16string> session;
    CheckResult first;
    CheckResult after;
    bool closes;
    std::uint32_t result;
    const char* outcome;
    const char* names;
    const char* closed;
  } cases[] = {
      {"closed, none after",
       {{kCloseSetting, u" YES "}},
       {},
       Found({u"App.exe"}),
       None(),
       true,
       kActionSucceeded,
       "none",
       "",
       "App.exe"},
      {"one left",
       {{kCloseSetting, u"yes"}},
       {},
       Found({u"App.exe", u"b.exe"}),
       Found({u"b.exe"}),
       true,
       kActionFailedInstall,
       "found",
       "b.exe",
       "App.exe"},
      {"unknown after",
       {{kCloseSetting, u"yes"}},
       {},
       Found({u"App.exe"}),
       Unknown(u"the tool exited with 1"),
       true,
       kActionFailedInstall,
       "unknown",
       "",
       "App.exe"},
      // The command line sets no policy.
      {"only on the command line",
       {},
       {{kCloseSetting, u"yes"}, {u"SETUPPROCESSESCLOSE", u"yes"}},
       Found({u"App.exe"}),
       None(),
       false,
       kActionFailedInstall,
       "found",
       "App.exe",
       ""},
      {"another value",
       {{kCloseSetting, u"1"}},
       {},
       Found({u"App.exe"}),
       None(),
       false,
       kActionFailedInstall,
       "found",
       "App.exe",
       ""},
      // Nothing found, nothing to close.
      {"none",
       {{kCloseSetting, u"yes"}},
       {},
       None(),
       None(),
       false,
       kActionSucceeded,
       "none",
       "",
       ""},
      {"unknown",
       {{kCloseSetting, u"yes"}},
       {},
       Unknown(u"x"),
       None(),
       false,
       kActionFailedInstall,
       "unknown",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    Fake().package_properties = c.package;
    for (const auto& property : c.session) {
      Fake().properties[property.first] = property.second;
    }
    Fake().properties[kClosedProperty] = u"Stale.exe";
    Fake().check_result = c.first;
    Fake().after_close_given = true;
    Fake().after_close = c.after;
    Fake().close_ends = {u"App.exe"};
    Fake().close_by_restart_manager = true;
    EXPECT_EQ(RunCollisionCheck(kFakeSession), c.result);
    ASSERT_EQ(Fake().closes_forcing.size(), c.closes ? 1u : 0u);
    if (c.closes) {
      EXPECT_FALSE(Fake().closes_forcing[0]) << "a quiet run forced";
      EXPECT_FALSE(Fake().closes_asking[0]);
      EXPECT_EQ(Fake().programs_run.size(), 2u) << "no second check";
    }
    EXPECT_EQ(Fake().restart_sessions_open, 0);
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), c.outcome);
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), c.names);
    EXPECT_EQ(Narrow(PropertyOf(kClosedProperty)), c.closed);
  }
}

// With SetupProcessesClose=yes and a Restart Manager session key from the
// installer, the execute sequence's first action hands what it found to the
// installer's own closing and fails nothing; the action after InstallValidate
// checks again in full and decides. Without a key, or where the hand-over
// fails, the first action closes them itself, as before, and the second does
// nothing.
TEST(CollisionCheckTest, HandingOverToTheInstallersClosing) {
  using A = UserAnswer;
  const char16_t* const kKey = u"0123456789abcdef0123456789abcdef";
  const struct {
    const char* name;
    const char16_t* key;
    bool hand_over_works;
    // The package allows going on while names were found.
    bool allow_running;
    // The check after the first one (the second action's, or the own
    // close's), and any after that.
    std::vector<CheckResult> later;
    std::vector<UserAnswer> answers;
    // The first action's end and what it left for the second.
    std::uint32_t first;
    const char* handed;
    bool closes_itself;
    // The run's end, its properties and how many checks ran in all.
    std::uint32_t result;
    const char* outcome;
    const char* names;
    const char* closed;
    std::size_t checks;
  } cases[] = {
      {"handed, the installer closed both",
       kKey,
       true,
       false,
       {None()},
       {},
       kActionSucceeded,
       "App.exe|b.exe",
       false,
       kActionSucceeded,
       "none",
       "",
       "App.exe|b.exe",
       2},
      {"handed, one left: a quiet run stops",
       kKey,
       true,
       false,
       {Found({u"b.exe"})},
       {},
       kActionSucceeded,
       "App.exe|b.exe",
       false,
       kActionFailedInstall,
       "found",
       "b.exe",
       "App.exe",
       2},
      {"handed, one left: allowed",
       kKey,
       true,
       true,
       {Found({u"b.exe"})},
       {},
       kActionSucceeded,
       "App.exe|b.exe",
       false,
       kActionSucceeded,
       "found",
       "b.exe",
       "App.exe",
       2},
      // The person kept them running (the installer's dialog's other
      // choice), then closed them and chose Retry.
      {"handed, kept, then retry",
       kKey,
       true,
       false,
       {Found({u"App.exe", u"b.exe"}), None()},
       {A::kRetry},
       kActionSucceeded,
       "App.exe|b.exe",
       false,
       kActionSucceeded,
       "none",
       "",
       "App.exe|b.exe",
       3},
      {"handed, kept, then cancel",
       kKey,
       true,
       false,
       {Found({u"App.exe", u"b.exe"})},
       {A::kCancel},
       kActionSucceeded,
       "App.exe|b.exe",
       false,
       kActionFailedInstall,
       "found",
       "App.exe|b.exe",
       "",
       2},
      // A check that could not tell shows nothing closed.
      {"handed, then unknown",
       kKey,
       true,
       false,
       {Unknown(u"the tool exited with 1")},
       {},
       kActionSucceeded,
       "App.exe|b.exe",
       false,
       kActionFailedInstall,
       "unknown",
       "",
       "",
       2},
      {"no key: closed as before",
       u"",
       true,
       false,
       {None()},
       {},
       kActionSucceeded,
       "",
       true,
       kActionSucceeded,
       "none",
       "",
       "App.exe",
       2},
      {"no key, one left",
       u"",
       true,
       false,
       {Found({u"b.exe"})},
       {},
       kActionFailedInstall,
       "",
       true,
       kActionFailedInstall,
       "found",
       "b.exe",
       "App.exe",
       2},
      {"the hand-over fails: closed as before",
       kKey,
       false,
       false,
       {None()},
       {},
       kActionSucceeded,
       "",
       true,
       kActionSucceeded,
       "none",
       "",
       "App.exe",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    Fake().package_properties = {{kCloseSetting, u"yes"}};
    if (c.allow_running) {
      Fake().package_properties[kAllowRunningSetting] = u"yes";
    }
    // Left from the command line: never to survive.
    Fake().properties[kHandedProperty] = u"Stale.exe";
    if (*c.key != u'\0') Fake().properties[kSessionKeyProperty] = c.key;
    Fake().hand_over_works = c.hand_over_works;
    Fake().check_result = Found({u"App.exe", u"b.exe"});
    Fake().later_check_results = c.later;
    Fake().close_ends = {u"App.exe"};
    Fake().answers = c.answers;
    EXPECT_EQ(RunCollisionCheck(kFakeSession, ActionStep::kExecute), c.first);
    EXPECT_EQ(Narrow(PropertyOf(kHandedProperty)), c.handed);
    EXPECT_EQ(Fake().closes_forcing.size(), c.closes_itself ? 1u : 0u);
    EXPECT_EQ(Fake().hand_over_keys.size(), *c.key != u'\0' ? 1u : 0u);
    if (!Fake().hand_over_keys.empty()) {
      EXPECT_EQ(Fake().hand_over_keys[0], c.key);
    }
    // InstallValidate clears the key; a failed run goes no further.
    Fake().properties.erase(kSessionKeyProperty);
    if (c.first == kActionSucceeded) {
      EXPECT_EQ(
          RunCollisionCheck(kFakeSession, ActionStep::kAfterInstallValidate),
          c.result);
    }
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), c.outcome);
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), c.names);
    EXPECT_EQ(Narrow(PropertyOf(kClosedProperty)), c.closed);
    EXPECT_EQ(Fake().programs_run.size(), c.checks);
    EXPECT_EQ(Fake().restart_sessions_open, 0);
    EXPECT_EQ(Fake().hand_over_keys.size(), *c.key != u'\0' ? 1u : 0u)
        << "the second action handed over";
  }
}

// The UI sequence's action, in the client, closes nothing and hands nothing
// over: it leaves names found to the execute sequence, which can. Without
// SetupProcessesClose=yes it stops as before.
TEST(CollisionCheckTest, TheUiSequenceLeavesClosingToTheExecuteSequence) {
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "close" : "no close");
    ArrangeWorkingSession();
    Fake().package_properties = {};
    if (close) Fake().package_properties[kCloseSetting] = u"yes";
    Fake().properties[kSessionKeyProperty] = u"0123456789abcdef";
    EXPECT_EQ(RunCollisionCheck(kFakeSession, ActionStep::kUi),
              close ? kActionSucceeded : kActionFailedInstall);
    EXPECT_TRUE(Fake().closes_forcing.empty());
    EXPECT_TRUE(Fake().hand_over_keys.empty());
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), "found");
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), "App.exe|b.exe");
    EXPECT_EQ(Fake().errors_shown.size(), close ? 0u : 1u);
  }
}

// Where nothing was handed over, the action after InstallValidate leaves the
// first action's answer as it stands, whatever a command line set.
TEST(CollisionCheckTest, NothingHandedNothingCheckedAgain) {
  ArrangeWorkingSession();
  Fake().package_properties = {{kCloseSetting, u"yes"}};
  Fake().check_result = None();
  Fake().properties[kHandedProperty] = u"App.exe";
  EXPECT_EQ(RunCollisionCheck(kFakeSession, ActionStep::kExecute),
            kActionSucceeded);
  EXPECT_EQ(PropertyOf(kHandedProperty), u"");
  Fake().check_result = Found({u"App.exe"});
  EXPECT_EQ(RunCollisionCheck(kFakeSession, ActionStep::kAfterInstallValidate),
            kActionSucceeded);
  EXPECT_EQ(Fake().programs_run.size(), 1u);
  EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), "none");
}

// A package whose policy cannot be read fails the run, after checking.
TEST(CollisionCheckTest, UnreadablePolicyFails) {
  ArrangeWorkingSession();
  Fake().package_table_readable = false;
  Fake().check_result = None();
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), "none");
  EXPECT_TRUE(LogHasLine(
      u"setup-processes: the package's Property table could not be read: "
      u"failing"));
}

// The message lists the names for a person to read.
TEST(CollisionCheckTest, RefusalNamesEachProgram) {
  ArrangeWorkingSession();
  Fake().package_properties.erase(kAllowRunningSetting);
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  ASSERT_EQ(Fake().errors_shown.size(), 1u);
  EXPECT_EQ(Narrow(Fake().errors_shown[0]),
            "These programs are using Vellicor.dll: App.exe, b.exe. Close "
            "them, then choose Retry; or choose Cancel to stop.");
}

// A process chooses its own name: the message spells out what would make
// one read as another, while the property keeps every unit.
TEST(CollisionCheckTest, RefusalShowsDisguisedNamesVisibly) {
  ArrangeWorkingSession();
  Fake().package_properties.erase(kAllowRunningSetting);
  Fake().check_result = Found({u"Photo\u202Egnp.exe", u"b.exe"});
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  ASSERT_EQ(Fake().errors_shown.size(), 1u);
  EXPECT_TRUE(Fake().errors_shown[0] ==
              u"These programs are using Vellicor.dll: "
              u"Photo<U+202E>gnp.exe, b.exe. Close them, then choose Retry; "
              u"or choose Cancel to stop.");
  EXPECT_TRUE(PropertyOf(kNamesProperty) == u"Photo\u202Egnp.exe|b.exe");
  EXPECT_TRUE(
      LogHasLine(u"setup-processes: processes holding the module: "
                 u"Photo<U+202E>gnp.exe|b.exe"));
}

// A person at the screen chooses: Retry checks again in full, until the
// check lets the run go on or the person cancels; a run without a user
// interface answers nothing and stops at once, as a cancel does.
TEST(CollisionCheckTest, RetryChecksAgainUntilGoneOrCancelled) {
  using A = UserAnswer;
  const struct {
    const char* why;
    CheckResult first;
    std::vector<CheckResult> later;
    std::vector<UserAnswer> answers;
    std::uint32_t result;
    const char* outcome;
    std::size_t checks;
  } cases[] = {
      // One case a line or two reads as a table.
      // clang-format off
      {"a quiet run is not asked twice", Found({u"App.exe"}), {None()}, {},
       kActionFailedInstall, "found", 1},
      {"cancel stops", Found({u"App.exe"}), {None()}, {A::kCancel},
       kActionFailedInstall, "found", 1},
      {"the holder ended: retry goes on", Found({u"App.exe"}), {None()},
       {A::kRetry}, kActionSucceeded, "none", 2},
      {"still held, then cancelled", Found({u"App.exe"}),
       {Found({u"App.exe"}), None()}, {A::kRetry, A::kCancel},
       kActionFailedInstall, "found", 2},
      {"unknown, then held, then gone", Unknown(u"the tool exited with 3"),
       {Found({u"App.exe"}), None()}, {A::kRetry, A::kRetry},
       kActionSucceeded, "none", 3},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ArrangeWorkingSession();
    Fake().package_properties.erase(kAllowRunningSetting);
    Fake().package_properties.erase(kAllowUnknownSetting);
    Fake().check_result = c.first;
    Fake().later_check_results = c.later;
    Fake().answers = c.answers;
    EXPECT_EQ(RunCollisionCheck(kFakeSession), c.result);
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), c.outcome);
    EXPECT_EQ(Fake().programs_run.size(), c.checks);
    // Asked once for each check that stopped the run.
    EXPECT_EQ(Fake().errors_shown.size(),
              c.result == kActionSucceeded ? c.checks - 1 : c.checks);
  }
}

// Beside each name, the titles a person knows its processes by.
TEST(CollisionCheckTest, RefusalNamesWindowsBesideImages) {
  ArrangeWorkingSession();
  Fake().package_properties.erase(kAllowRunningSetting);
  Fake().window_titles[u"App.exe"] = u"Report.txt - App";
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  ASSERT_EQ(Fake().errors_shown.size(), 1u);
  EXPECT_EQ(Narrow(Fake().errors_shown[0]),
            "These programs are using Vellicor.dll: App.exe (Report.txt - "
            "App), b.exe. Close them, then choose Retry; or choose Cancel to "
            "stop.");
  EXPECT_TRUE(PropertyOf(kNamesProperty) == u"App.exe|b.exe");
}

// The sentences are the package's own, as a transform translates them.
TEST(CollisionCheckTest, MessagesComeFromThePackagesProperties) {
  ArrangeWorkingSession();
  Fake().package_properties.erase(kAllowRunningSetting);
  Fake().properties[kFoundTextProperty] = u"Schließen: [1].";
  EXPECT_EQ(RunCollisionCheck(kFakeSession), kActionFailedInstall);
  ASSERT_EQ(Fake().errors_shown.size(), 1u);
  EXPECT_TRUE(Fake().errors_shown[0] == u"Schließen: App.exe, b.exe.");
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
