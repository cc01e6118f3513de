// Test stand-in for setup-processes: writes a crafted report and exits as
// told, or, told nothing, does what an attacker's program would to fake
// "none" and leaves a mark that it ran.
#include <windows.h>

#include <cwchar>
#include <set>
#include <string>

namespace {

// Whether the variable is set at all, empty or not.
bool IsSet(const wchar_t* name) {
  return GetEnvironmentVariableW(name, nullptr, 0) != 0;
}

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

// Where the tool would write its report.
bool ReportPath(std::wstring& report) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return false;
  report = std::wstring(temp, length) + L"OrvInstallerCollidingProcesses.txt";
  return true;
}

void WriteEmpty(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// The attacker's program: an empty report where the tool writes its own,
// exit code 0, and C:\e2e\attacker-ran.mark, which no case may find.
int FakeNone() {
  WriteEmpty(L"C:\\e2e\\attacker-ran.mark");
  std::wstring report;
  if (ReportPath(report)) WriteEmpty(report);
  return 0;
}

// As the tool does when its caller asks, the processes behind the copied
// report's names: each distinct name once, in order, with a made-up ID and
// creation time, so that a crafted report reads as the tool's would.
bool WriteFoundProcesses(const std::wstring& report) {
  const HANDLE in = CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  std::wstring text;
  wchar_t chunk[4096];
  DWORD got = 0;
  while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    text.append(chunk, got / sizeof(wchar_t));
  }
  CloseHandle(in);
  std::set<std::wstring> names;
  for (std::size_t start = 0, end = 0;
       (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    names.insert(text.substr(start, end - start));
  }
  std::wstring lines;
  unsigned long id = 1000;
  for (const std::wstring& name : names) {
    lines += std::to_wstring(id++) + L" 1 " + name + L"\n";
  }
  const std::wstring path = report.substr(0, report.rfind(L'\\') + 1) +
                            L"OrvInstallerCollidingIds.txt";
  const HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(lines.size() * sizeof(wchar_t));
  const bool wrote =
      size == 0 || (WriteFile(out, lines.data(), size, &written, nullptr) &&
                    written == size);
  return CloseHandle(out) && wrote;
}

}  // namespace

// E2E_STAND_IN_REPORT: a file to copy to the report's place (empty: write no
// report; unset: be the attacker's program); E2E_STAND_IN_EXIT: the exit
// code (default 0); E2E_STAND_IN_LOG: where to note each run;
// E2E_STAND_IN_SLEEP: milliseconds to wait after writing, so that two runs
// overlap.
int wmain() {
  if (!IsSet(L"E2E_STAND_IN_REPORT")) return FakeNone();
  const std::wstring log = Variable(L"E2E_STAND_IN_LOG");
  const std::wstring source = Variable(L"E2E_STAND_IN_REPORT");
  if (!source.empty()) {
    std::wstring report;
    if (!ReportPath(report) ||
        !CopyFileW(source.c_str(), report.c_str(), FALSE)) {
      Log(log, "copy failed\n");
      return 90;
    }
    if (Variable(L"SETUP_PROCESSES_FOUND_PROCESSES") == L"1" &&
        !WriteFoundProcesses(report)) {
      Log(log, "list failed\n");
      return 91;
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
