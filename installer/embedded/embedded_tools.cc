// Reads the tool's builds from the kit DLL's own resources.
#include "embedded_tools.h"

#include <windows.h>

#include "embedded_tool_ids.h"

namespace setup_processes {

bool ReadEmbeddedTool(ToolBuild build, std::string& bytes) {
  bytes.clear();
  // The module that holds this function: the DLL carries the tools, while
  // the installer's own resources are the installer author's.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ReadEmbeddedTool),
                          &module)) {
    return false;
  }
  const int id = build == ToolBuild::kX64 ? SETUP_PROCESSES_TOOL_X64
                                          : SETUP_PROCESSES_TOOL_X86;
  const HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id),
                                   MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (info == nullptr) return false;
  const DWORD size = SizeofResource(module, info);
  const HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  // No build of the tool is empty: an empty resource is a broken DLL.
  if (data == nullptr || size == 0) return false;
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}

}  // namespace setup_processes
