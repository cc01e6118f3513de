// Resource IDs of the tool's builds inside a kit DLL, for its .rc and code.
#pragma once

// RCDATA: the bytes of each build, exactly as built.
#define SETUP_PROCESSES_TOOL_X86 1
#define SETUP_PROCESSES_TOOL_X64 2
