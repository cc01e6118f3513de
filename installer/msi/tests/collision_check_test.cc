// The action's sequence against a scripted session: which outcome each
// failure gives, that stale names never come back, and that the temporary
// copy of the tool never stays.
#include "collision_check.h"

#include <gtest/gtest.h>

#include <functional>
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

// Everything works and the tool finds two names; each case changes one part.
void ArrangeWorkingSession() {
  FakeActionHost& fake = Fake();
  fake = FakeActionHost();
  fake.properties[kToolRowProperty] = u"SetupProcessesTool64";
  // Left from the command line or an earlier action: never to survive.
  fake.properties[kNamesProperty] = u"Stale.exe";
  fake.properties[kOutcomeProperty] = u"found";
  fake.binary_rows[u"SetupProcessesTool32"] = "MZ tool32";
  fake.binary_rows[u"SetupProcessesTool64"] = "MZ tool64";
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

std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

struct CheckCase {
  const char* name;
  std::function<void(FakeActionHost&)> arrange;
  const char16_t* outcome;
  const char16_t* names;
  std::uint32_t result;
  // The Binary row's bytes that ran; nullptr when the tool must not run.
  const char* program_run;
  // How a line of the log starts, after the action's own prefix.
  const char16_t* log;
};

TEST(CollisionCheckTest, OutcomesPropertiesAndCleanup) {
  const CheckCase cases[] = {
      // What the tool reports reaches the properties.
      {"two names", [](FakeActionHost&) {}, u"found", u"App.exe;b.exe",
       kActionSucceeded, "MZ tool64",
       u"processes holding the module: App.exe;b.exe"},
      {"empty report", [](FakeActionHost& f) { f.tool_report.clear(); },
       u"none", u"", kActionSucceeded, "MZ tool64",
       u"no process holds the module"},
      {"32-bit row",
       [](FakeActionHost& f) {
         f.properties[kToolRowProperty] = u"SetupProcessesTool32";
       },
       u"found", u"App.exe;b.exe", kActionSucceeded, "MZ tool32",
       u"processes holding the module: App.exe;b.exe"},

      // Only this run's report counts.
      {"earlier report removed, none written",
       [](FakeActionHost& f) {
         f.files[kReportPath] = Utf16Le(u"Old.exe\n");
         f.tool_writes_report = false;
       },
       u"unknown", u"", kActionSucceeded, "MZ tool64",
       u"unknown: the tool wrote no report at C:\\Temp\\Orv"},
      {"earlier report stays",
       [](FakeActionHost& f) {
         f.files[kReportPath] = Utf16Le(u"Old.exe\n");
         f.undeletable.insert(kReportPath);
       },
       u"unknown", u"", kActionSucceeded, nullptr,
       u"unknown: an earlier report could not be removed"},

      // Each failing step of the action's own gives "unknown".
      {"no row named",
       [](FakeActionHost& f) { f.properties.erase(kToolRowProperty); },
       u"unknown", u"", kActionSucceeded, nullptr,
       u"unknown: SetupProcessesTool names no Binary row"},
      {"row not in the package",
       [](FakeActionHost& f) { f.properties[kToolRowProperty] = u"Other"; },
       u"unknown", u"", kActionSucceeded, nullptr,
       u"unknown: the Binary row Other could not be read"},
      {"row empty",
       [](FakeActionHost& f) { f.binary_rows[u"SetupProcessesTool64"] = ""; },
       u"unknown", u"", kActionSucceeded, nullptr,
       u"unknown: the Binary row SetupProcessesTool64 could not"},
      {"temporary directory unknown",
       [](FakeActionHost& f) { f.temp_directory_known = false; }, u"unknown",
       u"", kActionSucceeded, nullptr,
       u"unknown: the temporary-files directory"},
      {"copy cannot be written",
       [](FakeActionHost& f) { f.temporary_write_fails = true; }, u"unknown",
       u"", kActionSucceeded, nullptr,
       u"unknown: the tool could not be written"},
      {"tool does not start", [](FakeActionHost& f) { f.start_fails = true; },
       u"unknown", u"", kActionSucceeded, nullptr,
       u"unknown: the tool could not be run"},
      {"tool exits with 1", [](FakeActionHost& f) { f.tool_exit_code = 1; },
       u"unknown", u"", kActionSucceeded, "MZ tool64",
       u"unknown: the tool exited with 1"},
      {"report cut short",
       [](FakeActionHost& f) { f.tool_report = Utf16Le(u"App.exe\nb.ex"); },
       u"unknown", u"", kActionSucceeded, "MZ tool64",
       u"unknown: the report is not in the tool's form"},

      // The action fails the install only on an outcome the package lists.
      {"found, fail on found",
       [](FakeActionHost& f) { f.properties[kFailOnProperty] = u"found"; },
       u"found", u"App.exe;b.exe", kActionFailedInstall, "MZ tool64",
       u"SETUP_PROCESSES_FAIL_ON lists found"},
      {"found, fail on unknown",
       [](FakeActionHost& f) { f.properties[kFailOnProperty] = u"unknown"; },
       u"found", u"App.exe;b.exe", kActionSucceeded, "MZ tool64",
       u"processes holding the module: App.exe;b.exe"},
      {"found, fail on a longer word",
       [](FakeActionHost& f) { f.properties[kFailOnProperty] = u"founds"; },
       u"found", u"App.exe;b.exe", kActionSucceeded, "MZ tool64",
       u"processes holding the module: App.exe;b.exe"},
      {"unknown, fail on both",
       [](FakeActionHost& f) {
         f.properties[kFailOnProperty] = u"found;unknown";
         f.tool_exit_code = 3;
       },
       u"unknown", u"", kActionFailedInstall, "MZ tool64",
       u"SETUP_PROCESSES_FAIL_ON lists unknown"},
      {"none never fails",
       [](FakeActionHost& f) {
         f.properties[kFailOnProperty] = u"none;found;unknown";
         f.tool_report.clear();
       },
       u"none", u"", kActionSucceeded, "MZ tool64",
       u"no process holds the module"},
      {"names refused, fail on unknown",
       [](FakeActionHost& f) {
         f.refused_properties.insert(kNamesProperty);
         f.properties.erase(kNamesProperty);
         f.properties[kFailOnProperty] = u"unknown";
       },
       u"unknown", u"", kActionFailedInstall, "MZ tool64",
       u"the installer refused COLLIDING_PROCESSES"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeWorkingSession();
    c.arrange(Fake());
    EXPECT_EQ(RunCollisionCheck(kFakeSession), c.result);
    EXPECT_EQ(Narrow(PropertyOf(kOutcomeProperty)), Narrow(c.outcome));
    EXPECT_EQ(Narrow(PropertyOf(kNamesProperty)), Narrow(c.names));

    if (c.program_run == nullptr) {
      EXPECT_TRUE(Fake().programs_run.empty());
    } else {
      ASSERT_EQ(Fake().programs_run.size(), 1u);
      EXPECT_EQ(Fake().programs_run[0], c.program_run);
    }
    for (const std::u16string& copy : Fake().temporary_copies) {
      EXPECT_EQ(Fake().files.count(copy), 0u) << Narrow(copy) << " stayed";
    }
    EXPECT_TRUE(
        LogHasLineStarting(u"setup-processes: " + std::u16string(c.log)))
        << "no log line starting " << Narrow(c.log);
  }
}

}  // namespace
