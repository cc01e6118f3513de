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
  bool architecture_known = true;
  bool native_x64 = true;
  bool elevation_known = true;
  bool elevated = true;
  bool temp_directory_known = true;
  bool random_fails = false;
  // So many private directory names are taken before one is free.
  int names_taken = 0;
  // What creating a free name gives instead of kCreated.
  DirectoryOutcome directory_result = DirectoryOutcome::kCreated;
  bool copy_write_fails = false;
  bool start_fails = false;
  // The first wait's result; after the job is ended the process is gone.
  WaitOutcome wait_result = WaitOutcome::kExited;
  // What the tool does when run: its exit code and the report it writes
  // into its TMP (none when tool_writes_report is false).
  std::uint32_t tool_exit_code = 0;
  bool tool_writes_report = true;
  std::string tool_report;
  // What reading the report finds instead of the file, unless kRead.
  ReadOutcome report_read = ReadOutcome::kRead;
  // So many attempts to remove the copy fail (its image still mapped),
  // through its handle and then by name alike.
  int copy_removal_failures = 0;
  // Deleting through the held handle fails for good.
  bool held_delete_fails = false;
  // Files that cannot be removed at all.
  std::set<std::u16string> undeletable;
  // A file someone else puts into the private directory after the tool ran,
  // and how many times it comes back once removed.
  std::u16string planted_name;
  int planted_returns = 0;

  // --- What the action did.
  std::vector<std::u16string> log;
  std::vector<std::u16string> errors_shown;
  // The bytes of each program started, as held when it started.
  std::vector<std::string> programs_run;
  // The TMP and TEMP each program got.
  std::vector<std::u16string> tool_temp_directories;
  // Security descriptors directories were created with.
  std::vector<std::u16string> directory_sddls;
  // Every directory created and every file written, removed or not.
  std::vector<std::u16string> directories_made;
  std::vector<std::u16string> files_written;
  // What exists now.
  std::set<std::u16string> directories;
  std::map<std::u16string, std::string> files;
  // Open handles and what each is, and every open and close in order.
  std::map<HostHandle, std::string> open_handles;
  // The file each copy handle holds, and those to go when it closes.
  std::map<HostHandle, std::u16string> held_paths;
  std::map<HostHandle, std::u16string> delete_on_close;
  std::vector<std::string> events;
  int jobs_ended = 0;
};

inline constexpr char16_t kFakeTemp[] = u"C:\\Temp\\";
inline constexpr SessionHandle kFakeSession = 42;

// The one fake the action's calls reach; tests reset it first.
FakeActionHost& Fake();
