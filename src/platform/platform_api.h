// The platform calls the core makes, declared once for every build.
#pragma once

#if defined(_WIN32)
#include "platform/windows_api.h"
#else
#include "platform/standin_api.h"
#endif

#include <cstdint>

// The core's strings are UTF-16 everywhere; a wider unit would change both the
// matching and the report's bytes.
static_assert(sizeof(WCHAR) == 2, "UTF-16 code units must be 16 bits");
static_assert(static_cast<WCHAR>(-1) > 0, "code units must order as unsigned");

// K32EnumProcessModulesEx is only looked up at run time, so the core needs its
// type but never links to it.
using EnumProcessModulesExFunction = BOOL(WINAPI*)(HANDLE process,
                                                   HMODULE* modules,
                                                   DWORD bytes,
                                                   LPDWORD bytes_needed,
                                                   DWORD filter);
