// The module listing that callers find by name rather than link to.
#pragma once

#include "platform/platform_api.h"

namespace setup_processes {

BOOL K32EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes,
                             DWORD* bytes_needed, DWORD filter);

}  // namespace setup_processes
