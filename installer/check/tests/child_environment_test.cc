// The tool's environment: a small block of its own, sorted as Windows
// keeps one, asking for the list of the processes found.
#include "child_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace setup_processes {
namespace {

std::string Shown(const std::u16string& block) {
  std::string shown;
  for (const char16_t unit : block) {
    shown += unit == 0 ? '|' : static_cast<char>(unit);
  }
  return shown;
}

TEST(ChildEnvironmentTest, OnlyWhatTheToolNeeds) {
  const struct {
    const char* why;
    std::u16string windows;
    std::u16string directory;
    const char* block;
  } cases[] = {
      {"elevated: the system's temporary directory", u"C:\\Windows",
       u"C:\\Windows\\Temp\\sp-1",
       "SETUP_PROCESSES_FOUND_PROCESSES=1|"
       "SystemDrive=C:|SystemRoot=C:\\Windows|TEMP=C:\\Windows\\Temp\\sp-1|"
       "TMP=C:\\Windows\\Temp\\sp-1|windir=C:\\Windows||"},
      // A directory with spaces is one value, unquoted.
      {"unelevated: the user's, with a space", u"D:\\WINNT",
       u"C:\\Users\\a b\\Temp\\sp-2",
       "SETUP_PROCESSES_FOUND_PROCESSES=1|"
       "SystemDrive=D:|SystemRoot=D:\\WINNT|TEMP=C:\\Users\\a b\\Temp\\sp-2|"
       "TMP=C:\\Users\\a b\\Temp\\sp-2|windir=D:\\WINNT||"},
      // No drive letter to take SystemDrive from: none is made up.
      {"a Windows directory on no drive", u"\\\\srv\\w", u"X",
       "SETUP_PROCESSES_FOUND_PROCESSES=1|"
       "SystemRoot=\\\\srv\\w|TEMP=X|TMP=X|windir=\\\\srv\\w||"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Shown(ChildEnvironment(c.windows, c.directory)), c.block);
  }
}

TEST(ChildEnvironmentTest, WorksInTheSystemDirectory) {
  EXPECT_EQ(Shown(ChildWorkingDirectory(u"C:\\Windows")),
            "C:\\Windows\\System32");
  EXPECT_EQ(Shown(ChildWorkingDirectory(u"C:\\")), "C:\\System32");
}

}  // namespace
}  // namespace setup_processes
