// Test stand-in for setup-processes: writes a crafted report, exits as told.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// The variable's value, or nothing when it is unset or too long to matter.
std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length)
                                         : std::wstring();
}

// One line per run, so that a case knows the stand-in ran, and how often.
void Log(const std::wstring& log, const char* line) {
  const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

// E2E_STAND_IN_REPORT: a file to copy to the report's place (none: write no
// report); E2E_STAND_IN_EXIT: the exit code (default 0); E2E_STAND_IN_LOG:
// where to note each run; E2E_STAND_IN_SLEEP: milliseconds to wait after
// writing, so that two runs overlap.
int wmain() {
  const std::wstring log = Variable(L"E2E_STAND_IN_LOG");
  const std::wstring source = Variable(L"E2E_STAND_IN_REPORT");
  if (!source.empty()) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring report =
        std::wstring(temp, length) + L"OrvInstallerCollidingProcesses.txt";
    if (length == 0 || length > MAX_PATH ||
        !CopyFileW(source.c_str(), report.c_str(), FALSE)) {
      Log(log, "copy failed\n");
      return 90;
    }
  }
  Log(log, source.empty() ? "ran, no report\n" : "ran, report copied\n");
  const std::wstring sleep = Variable(L"E2E_STAND_IN_SLEEP");
  if (!sleep.empty()) {
    Sleep(static_cast<DWORD>(wcstoul(sleep.c_str(), nullptr, 10)));
  }
  const std::wstring code = Variable(L"E2E_STAND_IN_EXIT");
  return code.empty() ? 0 : static_cast<int>(wcstol(code.c_str(), nullptr, 10));
}
