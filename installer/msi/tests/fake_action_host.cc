// The action's calls answered from the test's script.
#include "fake_action_host.h"

#include <gtest/gtest.h>

FakeActionHost& Fake() {
  static FakeActionHost fake;
  return fake;
}

namespace {

// A call about another session would mean a handle went astray.
void ExpectOurSession(SessionHandle session) {
  EXPECT_EQ(session, kFakeSession);
}

HostHandle Open(const std::string& what) {
  static HostHandle next = 100;
  const HostHandle handle = ++next;
  Fake().open_handles[handle] = what;
  Fake().events.push_back("open " + what);
  return handle;
}

bool IsOpen(HostHandle handle, const std::string& what) {
  const auto found = Fake().open_handles.find(handle);
  return found != Fake().open_handles.end() && found->second == what;
}

bool HeldOpen(const std::string& what) {
  for (const auto& entry : Fake().open_handles) {
    if (entry.second == what) return true;
  }
  return false;
}

}  // namespace

std::u16string GetSessionProperty(SessionHandle session,
                                  const std::u16string& name) {
  ExpectOurSession(session);
  const auto found = Fake().properties.find(name);
  return found == Fake().properties.end() ? std::u16string() : found->second;
}

bool SetSessionProperty(SessionHandle session, const std::u16string& name,
                        const std::u16string& value) {
  ExpectOurSession(session);
  if (Fake().refused_properties.count(name) != 0) return false;
  // As in a real session, an empty value removes the property.
  if (value.empty()) {
    Fake().properties.erase(name);
  } else {
    Fake().properties[name] = value;
  }
  return true;
}

bool ReadPackageProperty(SessionHandle session, const std::u16string& name,
                         std::u16string& value) {
  ExpectOurSession(session);
  value.clear();
  if (!Fake().package_table_readable) return false;
  const auto found = Fake().package_properties.find(name);
  if (found != Fake().package_properties.end()) value = found->second;
  return true;
}

void LogToSession(SessionHandle session, const std::u16string& text) {
  ExpectOurSession(session);
  Fake().log.push_back(text);
}

void ShowErrorToUser(SessionHandle session, const std::u16string& text) {
  ExpectOurSession(session);
  Fake().errors_shown.push_back(text);
}

bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes) {
  ExpectOurSession(session);
  const auto found = Fake().binary_rows.find(name);
  if (found == Fake().binary_rows.end()) return false;
  bytes = found->second;
  return true;
}

ConditionResult EvaluateSessionCondition(SessionHandle session,
                                         const std::u16string& condition) {
  ExpectOurSession(session);
  const auto found = Fake().conditions.find(condition);
  return found == Fake().conditions.end() ? ConditionResult::kFalse
                                          : found->second;
}

bool ReadUpgradeRows(SessionHandle session, std::vector<UpgradeRow>& rows) {
  ExpectOurSession(session);
  rows = Fake().upgrade_rows;
  return Fake().upgrade_table_readable;
}

bool ListRelatedProducts(const std::u16string& upgrade_code,
                         std::vector<std::u16string>& product_codes) {
  product_codes.clear();
  if (Fake().unlistable_upgrade_codes.count(upgrade_code) != 0) return false;
  const auto found = Fake().related_products.find(upgrade_code);
  if (found != Fake().related_products.end()) product_codes = found->second;
  return true;
}

bool NativeMachineIsX64(bool& x64) {
  x64 = Fake().native_x64;
  return Fake().architecture_known;
}

bool TokenIsElevated(bool& elevated) {
  elevated = Fake().elevated;
  return Fake().elevation_known;
}

bool GetTemporaryDirectory(std::u16string& directory) {
  directory = kFakeTemp;
  return Fake().temp_directory_known;
}

bool RandomHexDigits(std::u16string& digits) {
  if (Fake().random_fails) return false;
  // Distinct per call, as the generator's would be.
  digits = std::u16string(31, u'0') +
           static_cast<char16_t>(u'a' + Fake().directory_sddls.size());
  return true;
}

DirectoryOutcome CreatePrivateDirectory(const std::u16string& path,
                                        const std::u16string& sddl,
                                        HostHandle& held) {
  held = 0;
  Fake().directory_sddls.push_back(sddl);
  if (Fake().names_taken > 0) {
    --Fake().names_taken;
    return DirectoryOutcome::kNameTaken;
  }
  if (Fake().directory_result != DirectoryOutcome::kCreated) {
    return Fake().directory_result;
  }
  Fake().directories.insert(path);
  Fake().directories_made.push_back(path);
  held = Open("directory");
  return DirectoryOutcome::kCreated;
}

bool WriteHeldCopy(const std::u16string& path, const std::string& bytes,
                   HostHandle& held) {
  held = 0;
  const std::size_t slash = path.rfind(u'\\');
  EXPECT_TRUE(Fake().directories.count(path.substr(0, slash)) != 0)
      << "the copy goes into a directory that is not there";
  EXPECT_TRUE(HeldOpen("directory")) << "the directory is not held";
  Fake().files_written.push_back(path);
  Fake().files[path] = bytes;
  if (Fake().copy_write_fails) return false;
  held = Open("copy");
  Fake().held_paths[held] = path;
  return true;
}

bool DeleteHeldFile(HostHandle file) {
  EXPECT_TRUE(IsOpen(file, "copy"));
  if (Fake().held_delete_fails) return false;
  if (Fake().copy_removal_failures > 0) {
    --Fake().copy_removal_failures;
    return false;
  }
  Fake().delete_on_close[file] = Fake().held_paths[file];
  return true;
}

bool StartInJob(const std::u16string& program, const std::u16string& directory,
                HostHandle& job, HostHandle& process) {
  job = 0;
  process = 0;
  const auto found = Fake().files.find(program);
  if (Fake().start_fails || found == Fake().files.end()) return false;
  EXPECT_TRUE(HeldOpen("copy")) << "the copy was started without being held";
  Fake().programs_run.push_back(found->second);
  Fake().tool_temp_directories.push_back(directory);
  if (!Fake().planted_name.empty()) {
    Fake().files[directory + u"\\" + Fake().planted_name] = "planted";
  }
  if (Fake().tool_writes_report) {
    const std::u16string report =
        directory + u"\\OrvInstallerCollidingProcesses.txt";
    Fake().files_written.push_back(report);
    Fake().files[report] = Fake().tool_report;
  }
  job = Open("job");
  process = Open("process");
  return true;
}

WaitOutcome WaitForExit(HostHandle process, std::uint32_t timeout_ms,
                        std::uint32_t& exit_code) {
  EXPECT_TRUE(IsOpen(process, "process"));
  EXPECT_TRUE(HeldOpen("copy")) << "the copy was let go while the tool ran";
  EXPECT_LE(timeout_ms, 120u * 1000u) << "a wait longer than the limit";
  if (Fake().jobs_ended > 0) return WaitOutcome::kExited;
  exit_code = Fake().tool_exit_code;
  return Fake().wait_result;
}

void EndJob(HostHandle job) {
  EXPECT_TRUE(IsOpen(job, "job"));
  ++Fake().jobs_ended;
  Fake().events.push_back("end job");
}

ReadOutcome ReadPlainFile(const std::u16string& path, std::string& bytes) {
  if (Fake().report_read != ReadOutcome::kRead) return Fake().report_read;
  const auto found = Fake().files.find(path);
  if (found == Fake().files.end()) return ReadOutcome::kMissing;
  bytes = found->second;
  return ReadOutcome::kRead;
}

bool RemoveFileIfPresent(const std::u16string& path) {
  if (Fake().undeletable.count(path) != 0) return false;
  const bool is_copy =
      path.size() > 4 && path.substr(path.size() - 4) == u".exe";
  if (is_copy && Fake().copy_removal_failures > 0) {
    --Fake().copy_removal_failures;
    return false;
  }
  Fake().files.erase(path);
  return true;
}

bool RemoveDirectoryIfPresent(const std::u16string& path) {
  EXPECT_FALSE(HeldOpen("directory")) << "removed while still held";
  const std::u16string inside = path + u"\\";
  std::vector<std::u16string> below;
  for (const auto& file : Fake().files) {
    if (file.first.compare(0, inside.size(), inside) == 0) {
      below.push_back(file.first);
    }
  }
  for (const std::u16string& file : below) RemoveFileIfPresent(file);
  // Someone plants a file again right after each removal, for a while.
  if (Fake().planted_returns > 0) {
    --Fake().planted_returns;
    Fake().files[inside + Fake().planted_name] = "planted";
    return false;
  }
  for (const auto& file : Fake().files) {
    if (file.first.compare(0, inside.size(), inside) == 0) return false;
  }
  Fake().directories.erase(path);
  return true;
}

void CloseHostHandle(HostHandle handle) {
  const auto found = Fake().open_handles.find(handle);
  ASSERT_TRUE(found != Fake().open_handles.end())
      << "closed twice or never opened";
  Fake().events.push_back("close " + found->second);
  Fake().open_handles.erase(found);
  const auto doomed = Fake().delete_on_close.find(handle);
  if (doomed != Fake().delete_on_close.end()) {
    Fake().files.erase(doomed->second);
    Fake().delete_on_close.erase(doomed);
  }
}

void PauseMilliseconds(std::uint32_t) {}
