// A scripted installer session and check for the action's tests; it records
// what the action did with them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "action_host.h"
#include "check.h"

struct FakeActionHost {
  // --- The script.
  // The session's properties, as the command line and earlier actions left
  // them.
  std::map<std::u16string, std::u16string> properties;
  // Properties the session refuses to set.
  std::set<std::u16string> refused_properties;
  // The package's own Property table.
  std::map<std::u16string, std::u16string> package_properties;
  bool package_table_readable = true;
  std::map<std::u16string, std::string> binary_rows;
  // How the installer evaluates each condition; one not listed is false.
  std::map<std::u16string, ConditionResult> conditions;
  std::vector<UpgradeRow> upgrade_rows;
  bool upgrade_table_readable = true;
  // The products registered under each upgrade code, and codes whose
  // products cannot be listed.
  std::map<std::u16string, std::vector<std::u16string>> related_products;
  std::set<std::u16string> unlistable_upgrade_codes;
  // The check: the build it asks the tool of, what it logs and what it
  // gives; when the tool's bytes cannot be had, it gives unknown as the
  // real one does.
  setup_processes::ToolBuild check_build = setup_processes::ToolBuild::kX64;
  std::vector<std::u16string> check_log;
  setup_processes::CheckResult check_result;
  // What each later run of the check gives, in turn (the last one stays).
  std::vector<setup_processes::CheckResult> later_check_results;
  // The window titles a found image's processes show, by image name.
  std::map<std::u16string, std::u16string> window_titles;
  // The person's answers to Retry or Cancel, in turn; none left: a run
  // without a user interface, which answers nothing.
  std::vector<UserAnswer> answers;

  // A close: the names it ends, and the check after it (otherwise
  // check_result again); whether Restart Manager did it.
  std::vector<std::u16string> close_ends;
  bool close_by_restart_manager = false;
  bool after_close_given = false;
  setup_processes::CheckResult after_close;

  // A hand-over to the installer's Restart Manager session: whether it
  // registers everything found.
  bool hand_over_works = true;

  // --- What the action did.
  // The session key of each hand-over asked for.
  std::vector<std::u16string> hand_over_keys;
  // Each close asked for: whether it may force, whether it could ask anyone.
  std::vector<bool> closes_forcing;
  std::vector<bool> closes_asking;
  int restart_sessions_open = 0;
  std::vector<std::u16string> log;
  // Each message shown, formatted.
  std::vector<std::u16string> errors_shown;
  // The bytes the tool source gave each check run.
  std::vector<std::string> programs_run;
};

inline constexpr SessionHandle kFakeSession = 42;

// The one fake the action's calls reach; tests reset it first.
FakeActionHost& Fake();
