// Declarations of the platform calls on Windows: the toolchain's own headers.
#pragma once

#include <windows.h>
// windows.h must come first: the others build on its types.
#include <psapi.h>
#include <stdio.h>
#include <winternl.h>

// ntstatus.h clashes with windows.h unless WIN32_NO_STATUS games are played,
// and this is the only status the tool looks at.
#ifndef STATUS_INFO_LENGTH_MISMATCH
#define STATUS_INFO_LENGTH_MISMATCH static_cast<NTSTATUS>(0xC0000004L)
#endif

// A UTF-16 literal in the platform's own WCHAR.
#define WIDE(text) L##text
