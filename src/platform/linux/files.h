// File handles of the stand-in, which CloseHandle shares with processes.
#pragma once

#include "platform/platform_api.h"

namespace setup_processes {

// File handles are odd numbers; process handles are heap addresses.
bool IsFileHandle(HANDLE handle);
BOOL CloseFileHandle(HANDLE file);

}  // namespace setup_processes
