// Process handles and their module lists, from /proc/PID/maps.
#include "platform/linux/process_modules.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/proc_files.h"
#include "platform/linux/wide_text.h"

namespace {

// What a process handle stands for: the modules as they were when it was
// opened, read once for every listing and name the handle is asked for.
struct OpenedProcess {
  MappedModuleList modules;
};

struct ProcessTable {
  std::vector<std::unique_ptr<OpenedProcess>> open;
  // One closed process kept to be reused: the scan opens process after
  // process, and its list keeps the room it grew to.
  std::unique_ptr<OpenedProcess> spare;
};

ProcessTable& Processes() {
  static ProcessTable* const table = new ProcessTable;
  return *table;
}

OpenedProcess* Find(HANDLE handle) {
  for (const auto& process : Processes().open) {
    if (process.get() == handle) return process.get();
  }
  return nullptr;
}

// Module handles are list positions counted from 1, so null is never one.
HMODULE ModuleHandle(std::size_t index) {
  return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(index + 1));
}

}  // namespace

extern "C" {

HANDLE OpenProcess(DWORD /*desired_access*/, BOOL /*inherit_handle*/,
                   DWORD process_id) {
  if (process_id == 0) return nullptr;
  ProcessTable& table = Processes();
  std::unique_ptr<OpenedProcess> process = std::move(table.spare);
  if (process == nullptr) process = std::make_unique<OpenedProcess>();
  // Reading the maps is the access check too: the kernel lets this user read
  // them exactly when it may read the process's memory.
  if (!ReadMappedModules(process_id, process->modules)) {
    table.spare = std::move(process);
    return nullptr;
  }
  table.open.push_back(std::move(process));
  return table.open.back().get();
}

BOOL CloseHandle(HANDLE object) {
  ProcessTable& table = Processes();
  const auto found = std::find_if(
      table.open.begin(), table.open.end(),
      [object](const auto& process) { return process.get() == object; });
  if (found == table.open.end()) return FALSE;
  table.spare = std::move(*found);
  table.open.erase(found);
  return TRUE;
}

BOOL K32EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes,
                             LPDWORD bytes_needed, DWORD filter) {
  // One kind of module here; the filter is only checked for being one.
  const OpenedProcess* opened = Find(process);
  if (opened == nullptr || bytes_needed == nullptr ||
      filter > LIST_MODULES_ALL) {
    return FALSE;
  }
  const std::size_t count = opened->modules.size();
  const std::size_t fit = std::min<std::size_t>(bytes / sizeof(HMODULE), count);
  if (fit != 0 && modules == nullptr) return FALSE;
  for (std::size_t i = 0; i < fit; ++i) modules[i] = ModuleHandle(i);
  *bytes_needed = static_cast<DWORD>(count * sizeof(HMODULE));
  return TRUE;
}

BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                           LPDWORD bytes_needed) {
  return K32EnumProcessModulesEx(process, modules, bytes, bytes_needed,
                                 LIST_MODULES_ALL);
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name,
                              DWORD size) {
  const OpenedProcess* opened = Find(process);
  if (opened == nullptr || file_name == nullptr) return 0;
  const auto index = reinterpret_cast<std::uintptr_t>(module);
  if (index == 0 || index > opened->modules.size()) return 0;
  return CopyTruncatedName(opened->modules.path(index - 1), file_name, size);
}

}  // extern "C"
