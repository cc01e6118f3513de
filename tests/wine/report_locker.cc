// Test fixture: holds an existing file open with no sharing at all.
#include <windows.h>

#include <string>

#include "fixture_io.h"

// Share mode 0 makes every other open of the file fail until this one closes.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    TellTest("usage: report_locker <path>");
    return 1;
  }
  const HANDLE file =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    TellTest("cannot open, error " + std::to_string(GetLastError()));
    return 1;
  }
  TellTest("ready");
  WaitForTest();
  CloseHandle(file);
  return 0;
}
