// Test fixture: a process that holds the DLLs named on its command line loaded.
#include <windows.h>

#include <string>

#include "fixture_io.h"

// Each argument is a path for LoadLibraryW. "ready" follows once every one is
// loaded; a library that will not load ends the holder with a message, since
// a holder without its modules would make any report look right.
int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (LoadLibraryW(argv[i]) == nullptr) {
      TellTest("cannot load argument " + std::to_string(i) + ", error " +
               std::to_string(GetLastError()));
      return 1;
    }
  }
  TellTest("ready");
  WaitForTest();
  return 0;
}
