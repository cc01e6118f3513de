// Test fixture: stands in for the tool in the real-calls tests, doing what
// SETUP_PROCESSES_STAND_IN says with the report in its TEMP.
#include <windows.h>

#include <string>

namespace {

bool WriteReport(const std::wstring& path, const std::wstring& text) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  DWORD written = 0;
  const bool wrote =
      bytes.empty() ||
      (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                 nullptr) &&
       written == bytes.size());
  return CloseHandle(file) && wrote;
}

// A file that says it holds 4 GiB, without the disk to back it.
bool WriteHugeReport(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    done = CreateDirectoryW(report.c_str(), nullptr) != 0;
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
