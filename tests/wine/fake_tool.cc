// Test fixture: what a swapped-in tool would do to fake "none": an empty
// report where the tool writes its own, and exit code 0.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return 0;
  const std::wstring report =
      std::wstring(temp, length) + L"OrvInstallerCollidingProcesses.txt";
  const HANDLE file =
      CreateFileW(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
