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

void LogToSession(SessionHandle session, const std::u16string& text) {
  ExpectOurSession(session);
  Fake().log.push_back(text);
}

bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes) {
  ExpectOurSession(session);
  const auto found = Fake().binary_rows.find(name);
  if (found == Fake().binary_rows.end()) return false;
  bytes = found->second;
  return true;
}

bool GetReportPath(std::u16string& path) {
  if (!Fake().temp_directory_known) return false;
  path = kReportPath;
  return true;
}

bool RemoveFileIfPresent(const std::u16string& path) {
  if (Fake().undeletable.count(path) == 0) Fake().files.erase(path);
  return Fake().files.count(path) == 0;
}

bool WriteTemporaryProgram(const std::string& bytes, std::u16string& path) {
  if (!Fake().temp_directory_known || Fake().temporary_write_fails) {
    return false;
  }
  path = u"C:\\Temp\\spr" +
         std::u16string(
             1, static_cast<char16_t>(u'A' + Fake().temporary_copies.size())) +
         u".tmp";
  Fake().files[path] = bytes;
  Fake().temporary_copies.push_back(path);
  return true;
}

bool RunHidden(const std::u16string& program, std::uint32_t& exit_code) {
  const auto found = Fake().files.find(program);
  if (Fake().start_fails || found == Fake().files.end()) return false;
  Fake().programs_run.push_back(found->second);
  // The tool replaces its report unless it cannot open it.
  if (Fake().tool_writes_report && Fake().undeletable.count(kReportPath) == 0) {
    Fake().files[kReportPath] = Fake().tool_report;
  }
  exit_code = Fake().tool_exit_code;
  return true;
}

bool ReadWholeFile(const std::u16string& path, std::string& bytes) {
  const auto found = Fake().files.find(path);
  if (found == Fake().files.end()) return false;
  bytes = found->second;
  return true;
}
