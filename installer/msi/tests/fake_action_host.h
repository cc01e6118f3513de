// A scripted installer session and file system for the action's tests; it
// records what the action did with them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "action_host.h"

struct FakeActionHost {
  // --- The script.
  std::map<std::u16string, std::u16string> properties;
  // Properties the session refuses to set.
  std::set<std::u16string> refused_properties;
  std::map<std::u16string, std::string> binary_rows;
  bool temp_directory_known = true;
  // Files, by path; the report's path is kReportPath.
  std::map<std::u16string, std::string> files;
  // Files that DeleteFile cannot remove (open elsewhere without sharing).
  std::set<std::u16string> undeletable;
  bool temporary_write_fails = false;
  bool start_fails = false;
  // What the tool does when run: its exit code, and the report it writes
  // (none when tool_writes_report is false).
  std::uint32_t tool_exit_code = 0;
  bool tool_writes_report = true;
  std::string tool_report;

  // --- What the action did.
  std::vector<std::u16string> log;
  // The bytes of each program run, as found on disk when it started.
  std::vector<std::string> programs_run;
  // Every path the action got from WriteTemporaryProgram.
  std::vector<std::u16string> temporary_copies;
};

inline constexpr char16_t kReportPath[] =
    u"C:\\Temp\\OrvInstallerCollidingProcesses.txt";
inline constexpr SessionHandle kFakeSession = 42;

// The one fake the action's calls reach; tests reset it first.
FakeActionHost& Fake();
