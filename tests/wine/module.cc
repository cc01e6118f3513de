// Test fixture: the DLL that end-to-end tests copy under the names to be found.
#include <windows.h>

// Something to export, so the file is a library like any shell extension.
extern "C" __declspec(dllexport) DWORD FixtureModuleMarker() {
  return 0x56454C4C;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
