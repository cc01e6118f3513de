// The module listing that callers find by name rather than link to.
#pragma once

#include "platform/platform_api.h"

extern "C" BOOL K32EnumProcessModulesEx(HANDLE process, HMODULE* modules,
                                        DWORD bytes, LPDWORD bytes_needed,
                                        DWORD filter);
