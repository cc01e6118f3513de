// Test kit DLL: hands out the tools it carries, for the read-back test.
#include <cstring>
#include <string>

#include "embedded_tools.h"

// The size of BUILD's bytes (0 the x86 build, 1 the x64 one), copied to
// BUFFER when CAPACITY holds them; -1 when the DLL cannot read them.
extern "C" __declspec(dllexport) int __cdecl CopyEmbeddedTool(int build,
                                                              char* buffer,
                                                              int capacity) {
  std::string bytes;
  const auto which = build == 1 ? setup_processes::ToolBuild::kX64
                                : setup_processes::ToolBuild::kX86;
  if (!setup_processes::ReadEmbeddedTool(which, bytes)) return -1;
  const int size = static_cast<int>(bytes.size());
  if (buffer != nullptr && capacity >= size) {
    std::memcpy(buffer, bytes.data(), bytes.size());
  }
  return size;
}
