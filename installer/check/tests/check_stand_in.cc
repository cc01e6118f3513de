// Test fixture: stands in for the tool in the real-calls tests, doing what
// the mode appended to its own image says with the report in its TEMP (the
// check gives the tool an environment of its own, so none can come that
// way; a program's loader ignores what follows its image), or, started by
// a test itself, what SETUP_PROCESSES_STAND_IN says.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stand_in_mode.h"

namespace {

// The report's file as the tool opens it: the one at the name, written in
// place (the check made it, and holds it for its removal).
HANDLE OpenReport(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteReport(const std::wstring& path, const std::wstring& text) {
  const HANDLE file = OpenReport(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  DWORD written = 0;
  const bool wrote =
      (bytes.empty() ||
       (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                  &written, nullptr) &&
        written == bytes.size())) &&
      SetEndOfFile(file);
  return CloseHandle(file) && wrote;
}

// The report of the names in TEXT (each ended by a line feed, sorted) and,
// where the tool would be asked for it, the list of the processes behind
// them, made-up ones, each name once.
bool WriteReportAndList(const std::wstring& directory,
                        const std::wstring& text) {
  if (!WriteReport(directory + L"OrvInstallerCollidingProcesses.txt", text)) {
    return false;
  }
  wchar_t asked[4] = L"";
  if (GetEnvironmentVariableW(L"SETUP_PROCESSES_FOUND_PROCESSES", asked, 4) !=
          1 ||
      asked[0] != L'1') {
    return true;
  }
  std::wstring list;
  unsigned long id = 1000;
  for (std::size_t start = 0, end = 0;
       (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    list += std::to_wstring(id++) + L" 1 " + text.substr(start, end - start) +
            L"\n";
  }
  return WriteReport(directory + L"OrvInstallerCollidingIds.txt", list);
}

// A new, empty file at PATH.
bool Plant(const std::wstring& path, DWORD attributes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, attributes, nullptr);
  return file != INVALID_HANDLE_VALUE && CloseHandle(file);
}

// What a tool (or a process that could enter the directory) might leave
// beside the report: files, a read-only one, directories inside others.
bool PlantBeside(const std::wstring& directory) {
  return Plant(directory + L"extra.txt", FILE_ATTRIBUTE_NORMAL) &&
         Plant(directory + L"read-only.txt", FILE_ATTRIBUTE_READONLY) &&
         CreateDirectoryW((directory + L"a").c_str(), nullptr) &&
         CreateDirectoryW((directory + L"a\\b").c_str(), nullptr) &&
         Plant(directory + L"a\\b\\c.txt", FILE_ATTRIBUTE_NORMAL) &&
         Plant(directory + L"a\\d.txt", FILE_ATTRIBUTE_READONLY) &&
         CreateDirectoryW((directory + L"e").c_str(), nullptr);
}

// A file that says it holds 4 GiB, without the disk to back it.
bool WriteHugeReport(const std::wstring& path) {
  const HANDLE file = OpenReport(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  size.QuadPart = 4LL << 30;
  const bool sized =
      SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  return CloseHandle(file) && sized;
}

// Its whole environment and its working directory ("cwd=..."), sorted, one a
// line, for the case to compare.
std::wstring Surroundings() {
  std::vector<std::wstring> lines;
  wchar_t* strings = GetEnvironmentStringsW();
  if (strings == nullptr) return L"";
  for (const wchar_t* entry = strings; *entry != L'\0';
       entry += wcslen(entry) + 1) {
    lines.push_back(entry);
  }
  FreeEnvironmentStringsW(strings);
  wchar_t current[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
  if (length == 0 || length > MAX_PATH) return L"";
  lines.push_back(L"cwd=" + std::wstring(current, length));
  std::sort(lines.begin(), lines.end());
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\n";
  return text;
}

// The mode after the last mark at the end of this program's own file.
std::wstring Mode() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return L"";
  const HANDLE file =
      CreateFileW(self, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  char tail[256];
  DWORD got = 0;
  LARGE_INTEGER size = {};
  bool read = GetFileSizeEx(file, &size) != 0;
  if (read) {
    LARGE_INTEGER from = {};
    from.QuadPart = size.QuadPart > 256 ? size.QuadPart - 256 : 0;
    read = SetFilePointerEx(file, from, nullptr, FILE_BEGIN) &&
           ReadFile(file, tail, sizeof tail, &got, nullptr);
  }
  CloseHandle(file);
  if (!read) return L"";
  const std::string text(tail, got);
  const std::string mark = setup_processes::kStandInModeMark;
  const std::size_t at = text.rfind(mark);
  if (at == std::string::npos) {
    // Started by a test itself, not by the check: told by its environment.
    wchar_t mode[64] = L"";
    const DWORD told =
        GetEnvironmentVariableW(L"SETUP_PROCESSES_STAND_IN", mode, 64);
    return told > 0 && told < 64 ? std::wstring(mode, told) : L"";
  }
  const std::string mode = text.substr(at + mark.size());
  return std::wstring(mode.begin(), mode.end());
}

}  // namespace

// Exit codes: 0 done, 3 when told to, 4 for a mode it does not know, 5 when
// the report could not be written.
int wmain() {
  const std::wstring mode = Mode();
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return 5;
  const std::wstring directory(temp, length);
  const std::wstring report = directory + L"OrvInstallerCollidingProcesses.txt";
  const std::wstring what = mode;
  bool done = false;
  if (what == L"none") {
    // The tool, asked, writes an empty list beside an empty report.
    done = WriteReport(report, L"") &&
           WriteReport(directory + L"OrvInstallerCollidingIds.txt", L"");
  } else if (what == L"found") {
    // Its TEMP as a name too, so the test sees where it was sent; and, as
    // the tool when asked, the processes behind them: itself as Alpha.exe,
    // a made-up one as the other.
    done = WriteReport(report, L"Alpha.exe\n" + directory + L"\n");
    wchar_t asked[4] = L"";
    if (done &&
        GetEnvironmentVariableW(L"SETUP_PROCESSES_FOUND_PROCESSES", asked, 4) ==
            1 &&
        asked[0] == L'1') {
      FILETIME created, exited, kernel, user;
      GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
      const unsigned long long ticks =
          static_cast<unsigned long long>(created.dwHighDateTime) << 32 |
          created.dwLowDateTime;
      const std::wstring self = std::to_wstring(GetCurrentProcessId()) + L" " +
                                std::to_wstring(ticks) + L" ";
      done =
          WriteReport(directory + L"OrvInstallerCollidingIds.txt",
                      self + L"Alpha.exe\n4294967295 1 " + directory + L"\n");
    }
  } else if (what == L"exit3") {
    return 3;
  } else if (what == L"hang") {
    Sleep(INFINITE);
  } else if (what == L"directory") {
    // The report's file is the check's, held without delete sharing: a
    // tool can neither remove it nor put a directory at its name.
    DeleteFileW(report.c_str());
    CreateDirectoryW(report.c_str(), nullptr);
    done = true;
  } else if (what == L"written-hang") {
    // Killed now, the installer leaves a report the tool wrote and closed.
    if (!WriteReportAndList(directory, L"Alpha.exe\n")) return 5;
    Sleep(INFINITE);
  } else if (what == L"written-await") {
    // The report written, it waits for C:\e2e\go, while a case plants
    // beside it.
    if (!WriteReportAndList(directory, L"Alpha.exe\n")) return 5;
    while (GetFileAttributesW(L"C:\\e2e\\go") == INVALID_FILE_ATTRIBUTES) {
      Sleep(50);
    }
    done = true;
  } else if (what == L"surroundings") {
    const std::wstring text = Surroundings();
    done = !text.empty() && WriteReportAndList(directory, text);
  } else if (what == L"planted") {
    done = WriteReportAndList(directory, L"") && PlantBeside(directory);
  } else if (what == L"huge") {
    done = WriteHugeReport(report);
  } else if (what == L"silent") {
    done = true;
  } else if (what == L"console") {
    // Whether it was given a console: one without a window counts, since a
    // console host serves it all the same. Without one it answers as "none"
    // does; with one it names itself, and the check gives no "none".
    done =
        GetConsoleCP() != 0
            ? WriteReport(report, L"Console.exe\n")
            : WriteReport(report, L"") &&
                  WriteReport(directory + L"OrvInstallerCollidingIds.txt", L"");
  } else {
    return 4;
  }
  return done ? 0 : 5;
}
