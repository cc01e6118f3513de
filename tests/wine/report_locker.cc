// Test fixture: holds an existing file open as another program's reader.
#include <windows.h>

#include <string>

#include "fixture_io.h"

namespace {

struct Mode {
  const wchar_t* name;
  DWORD access;
  DWORD share;
};

// No sharing, the default, makes every other open of the file fail until
// this one closes. The others open it for reading as a viewer, an installer
// or a scanner would, and let others read it, write it too, or also delete
// it.
constexpr Mode kModes[] = {
    {L"", GENERIC_READ | GENERIC_WRITE, 0},
    {L"share-read", GENERIC_READ, FILE_SHARE_READ},
    {L"share-read-write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
    {L"share-all", GENERIC_READ,
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring asked = argc == 3 ? argv[2] : L"";
  const Mode* mode = nullptr;
  for (const Mode& candidate : kModes) {
    if (asked == candidate.name) mode = &candidate;
  }
  if ((argc != 2 && argc != 3) || mode == nullptr) {
    TellTest(
        "usage: report_locker <path> "
        "[share-read | share-read-write | share-all]");
    return 1;
  }
  const HANDLE file =
      CreateFileW(argv[1], mode->access, mode->share, nullptr, OPEN_EXISTING,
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
