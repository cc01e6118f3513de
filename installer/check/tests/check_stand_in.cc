// Test fixture: stands in for the tool in the real-calls tests, doing what
// SETUP_PROCESSES_STAND_IN says with the report in its TEMP.
#include <windows.h>

#include <string>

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

}  // namespace

// Exit codes: 0 done, 3 when told to, 4 for a mode it does not know, 5 when
// the report could not be written.
int wmain() {
  wchar_t mode[64] = L"";
  GetEnvironmentVariableW(L"SETUP_PROCESSES_STAND_IN", mode, 64);
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return 5;
  const std::wstring directory(temp, length);
  const std::wstring report = directory + L"OrvInstallerCollidingProcesses.txt";
  const std::wstring what = mode;
  bool done = false;
  if (what == L"none") {
    done = WriteReport(report, L"");
  } else if (what == L"found") {
    // Its TEMP as a name too, so the test sees where it was sent.
    done = WriteReport(report, L"Alpha.exe\n" + directory + L"\n");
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
    if (!WriteReport(report, L"Alpha.exe\n")) return 5;
    Sleep(INFINITE);
  } else if (what == L"written-await") {
    // The report written, it waits for the file that
    // SETUP_PROCESSES_STAND_IN_GO names, while a case plants beside it.
    wchar_t go[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"SETUP_PROCESSES_STAND_IN_GO", go, MAX_PATH);
    if (!WriteReport(report, L"Alpha.exe\n")) return 5;
    while (GetFileAttributesW(go) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    done = true;
  } else if (what == L"planted") {
    done = WriteReport(report, L"") && PlantBeside(directory);
  } else if (what == L"huge") {
    done = WriteHugeReport(report);
  } else if (what == L"silent") {
    done = true;
  } else {
    return 4;
  }
  return done ? 0 : 5;
}
