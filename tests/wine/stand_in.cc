// Test stand-in for setup-processes: writes a crafted report and exits as
// told, or, told nothing, does what an attacker's program would to fake
// "none" and leaves a mark that it ran.
#include <windows.h>
// clang-format off: after windows.h, whose types it needs.
#include <tlhelp32.h>
// clang-format on

#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

// The image name of the process that started this one, or nothing.
std::wstring ParentImage() {
  const DWORD self = GetCurrentProcessId();
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return L"";
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  std::wstring name;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) name = entry.szExeFile;
  }
  CloseHandle(snapshot);
  return name;
}

// NAME=VALUE lines of the first of the files that exists: what the case
// told the stand-in (tell_stand_in), since a kit's check gives the tool an
// environment of its own; a stand-in started by a named installer reads
// that installer's own file first.
std::vector<std::wstring> Told() {
  const std::wstring parent = ParentImage();
  const std::wstring files[] = {L"C:\\e2e\\stand-in-" + parent + L".env",
                                L"C:\\e2e\\stand-in.env"};
  for (const std::wstring& path : files) {
    if (path == files[0] && parent.empty()) continue;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) {
      text.append(chunk, got);
    }
    CloseHandle(file);
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(start),
                         text.begin() + static_cast<std::ptrdiff_t>(end));
      start = end + 1;
    }
    return lines;
  }
  return {};
}

// Whether the variable was set at all, empty or not, and its value: in this
// process's environment (where the check puts what it asks of the tool),
// else as the case told it.
bool Lookup(const wchar_t* name, std::wstring& value) {
  wchar_t own[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, own, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    value.assign(own, length);
    return true;
  }
  static const std::vector<std::wstring> told = Told();
  const std::wstring prefix = std::wstring(name) + L"=";
  for (const std::wstring& line : told) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      value = line.substr(prefix.size());
      return true;
    }
  }
  return false;
}

bool IsSet(const wchar_t* name) {
  std::wstring value;
  return Lookup(name, value);
}

// The variable's value, or nothing when it is not told or too long to
// matter.
std::wstring Variable(const wchar_t* name) {
  std::wstring value;
  return Lookup(name, value) && value.size() < MAX_PATH ? value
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

// Shares everything, so that a file someone holds open (a kit's check holds
// the report's for its removal) is written in place, as the tool does.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void WriteEmpty(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// SOURCE's bytes into the file at TARGET, in place.
bool CopyInPlace(const std::wstring& source, const std::wstring& target) {
  const HANDLE from = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (from == INVALID_HANDLE_VALUE) return false;
  const HANDLE to =
      CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool copied = to != INVALID_HANDLE_VALUE;
  char chunk[64 * 1024];
  DWORD got = 0;
  while (copied && ReadFile(from, chunk, sizeof chunk, &got, nullptr) &&
         got != 0) {
    DWORD written = 0;
    copied = WriteFile(to, chunk, got, &written, nullptr) && written == got;
  }
  copied = copied && SetEndOfFile(to);
  if (to != INVALID_HANDLE_VALUE) copied = CloseHandle(to) && copied;
  CloseHandle(from);
  return copied;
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
  const HANDLE in = CreateFileW(report.c_str(), GENERIC_READ, kShareAll,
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
  const HANDLE out =
      CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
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

// What the case told it (tell_stand_in): E2E_STAND_IN_REPORT, a file to
// copy to the report's place (empty: write no report; not told: be the
// attacker's program); E2E_STAND_IN_EXIT: the exit
// code (default 0); E2E_STAND_IN_LOG: where to note each run;
// E2E_STAND_IN_SLEEP: milliseconds to wait after writing, so that two runs
// overlap.
int wmain() {
  if (!IsSet(L"E2E_STAND_IN_REPORT")) return FakeNone();
  const std::wstring log = Variable(L"E2E_STAND_IN_LOG");
  const std::wstring source = Variable(L"E2E_STAND_IN_REPORT");
  if (!source.empty()) {
    std::wstring report;
    if (!ReportPath(report) || !CopyInPlace(source, report)) {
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
