// Test fixture for the Wine cases: one check over Windows' own calls with
// the stand-in tool at the path given, its answer and log on stdout.
#include <windows.h>

#include <cstdio>
#include <string>

#include "check.h"
#include "stand_in_mode.h"

namespace {

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) {
    narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return narrow;
}

}  // namespace

// Usage: check_run STAND-IN.EXE (the tool, or the stand-in, whose mode
// SETUP_PROCESSES_STAND_IN gives). Prints "user-temp=" (the installer's own
// %TEMP%, which a case may have moved), "outcome=", "why=", one "name=" per
// name and one "log=" per line of the log; exits with 0 once it has.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::wstring stand_in = argv[1];
  const auto bytes = [&stand_in](setup_processes::ToolBuild,
                                 std::string& program) {
    const HANDLE file =
        CreateFileW(stand_in.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char chunk[64 * 1024];
    DWORD got = 0;
    program.clear();
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) {
      program.append(chunk, got);
    }
    CloseHandle(file);
    // The stand-in's mode, from this program's SETUP_PROCESSES_STAND_IN.
    wchar_t mode[64] = L"";
    const DWORD length =
        GetEnvironmentVariableW(L"SETUP_PROCESSES_STAND_IN", mode, 64);
    if (length > 0 && length < 64) {
      program = setup_processes::WithStandInMode(
          program, std::string(mode, mode + length));
    }
    return !program.empty();
  };
  std::string log;
  const setup_processes::CheckResult result =
      setup_processes::RunCheck(bytes, [&log](const std::u16string& line) {
        log += "log=" + Narrow(line) + "\n";
      });
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring user_temp(temp, length <= MAX_PATH ? length : 0);
  std::printf(
      "user-temp=%s\n",
      Narrow(std::u16string(user_temp.begin(), user_temp.end())).c_str());
  std::printf("outcome=%s\nwhy=%s\n",
              Narrow(setup_processes::CheckOutcomeName(result.outcome)).c_str(),
              Narrow(result.why).c_str());
  for (const std::u16string& name : result.names) {
    std::printf("name=%s\n", Narrow(name).c_str());
  }
  std::printf("%s", log.c_str());
  return 0;
}
