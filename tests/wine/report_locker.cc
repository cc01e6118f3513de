// Test fixture: holds an existing file open, sharing nothing or reading only.
#include <windows.h>

#include <string>

#include "fixture_io.h"

// Share mode 0 makes every other open of the file fail until this one closes.
// "share-read" opens it as a viewer would, for reading and sharing reading
// only: others may still read it, but neither write nor delete it.
int wmain(int argc, wchar_t** argv) {
  const bool share_read = argc == 3 && std::wstring(argv[2]) == L"share-read";
  if (argc != 2 && !share_read) {
    TellTest("usage: report_locker <path> [share-read]");
    return 1;
  }
  const HANDLE file = CreateFileW(
      argv[1], share_read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
      share_read ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    TellTest("cannot open, error " + std::to_string(GetLastError()));
    return 1;
  }
  TellTest("ready");
  WaitForTest();
  CloseHandle(file);
  return 0;
}
