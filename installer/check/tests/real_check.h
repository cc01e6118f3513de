// What the real-calls tests share: running the check with the real Windows
// host over the stand-in tool, and seeing that it left nothing.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "check.h"
#include "stand_in_mode.h"

namespace setup_processes {

struct RealRun {
  CheckResult result;
  std::vector<std::u16string> log;
  // The private directory the check said it made; empty if none.
  std::u16string directory;
};

// The stand-in's bytes, from beside this test program.
inline bool StandInBytes(ToolBuild, std::string& bytes) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return false;
  std::wstring path(self, length);
  path.resize(path.rfind(L'\\') + 1);
  path += L"check_stand_in.exe";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[64 * 1024];
  DWORD got = 0;
  bytes.clear();
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) {
    bytes.append(chunk, got);
  }
  CloseHandle(file);
  return !bytes.empty();
}

inline std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

// The stand-in's bytes, told to do MODE.
inline ToolBytesSource StandInTold(const std::string& mode) {
  return [mode](ToolBuild build, std::string& bytes) {
    if (!StandInBytes(build, bytes)) return false;
    bytes = WithStandInMode(bytes, mode);
    return true;
  };
}

// Runs the check with the stand-in doing MODE.
inline RealRun RunStandIn(const wchar_t* mode) {
  const std::wstring wide = mode;
  const std::string told(wide.begin(), wide.end());
  RealRun run;
  run.result = RunCheck(
      [&told](ToolBuild build, std::string& bytes) {
        if (!StandInBytes(build, bytes)) return false;
        bytes = WithStandInMode(bytes, told);
        return true;
      },
      [&run](const std::u16string& line) { run.log.push_back(line); });
  const std::u16string made = u"private directory ";
  for (const std::u16string& line : run.log) {
    if (line.compare(0, made.size(), made) == 0) {
      run.directory =
          line.substr(made.size(), line.find(u" with ") - made.size());
    }
  }
  return run;
}

// The directory the check made is gone, and with it all it held.
inline void ExpectDirectoryGone(const RealRun& run) {
  ASSERT_FALSE(run.directory.empty()) << "no private directory was logged";
  const std::wstring path(run.directory.begin(), run.directory.end());
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES)
      << Narrow(run.directory) << " stayed";
}

}  // namespace setup_processes
