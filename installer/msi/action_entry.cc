// The DLL's exports, one for each CustomAction row the include makes.
#include <windows.h>
// clang-format off: msiquery.h needs msi.h's types first.
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include "collision_check.h"

// Undecorated (the link uses --kill-at), so DllEntry="CheckCollidingProcesses"
// finds it in the 32-bit build as in the x64 one.
extern "C" __declspec(dllexport) UINT
    __stdcall CheckCollidingProcesses(MSIHANDLE session) {
  return RunCollisionCheck(session, ActionStep::kExecute);
}

extern "C" __declspec(dllexport) UINT
    __stdcall CheckCollidingProcessesInUi(MSIHANDLE session) {
  return RunCollisionCheck(session, ActionStep::kUi);
}

extern "C" __declspec(dllexport) UINT
    __stdcall CheckCollidingProcessesAfterValidate(MSIHANDLE session) {
  return RunCollisionCheck(session, ActionStep::kAfterInstallValidate);
}
