// Process handles and their module lists, from /proc/PID/maps.
#include "platform/linux/process_modules.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/files.h"
#include "platform/linux/proc_files.h"
#include "platform/linux/wide_text.h"

namespace setup_processes {
namespace {

// What a process handle stands for: the modules as they were when it was
// opened, read once for every listing and name the handle is asked for.
struct OpenedProcess {
  MappedModuleList modules;
  DWORD id = 0;
};

// The open handles. The table goes with the last close, so a program that
// closes what it opens leaves nothing of the stand-in's on its heap.
using ProcessTable = std::vector<std::unique_ptr<OpenedProcess>>;
std::unique_ptr<ProcessTable> open_processes;

// Where the handle's entry stands in the table, which must exist.
ProcessTable::iterator Position(HANDLE handle) {
  return std::find_if(
      open_processes->begin(), open_processes->end(),
      [handle](const auto& process) { return process.get() == handle; });
}

OpenedProcess* Find(HANDLE handle) {
  if (open_processes == nullptr) return nullptr;
  const auto found = Position(handle);
  return found == open_processes->end() ? nullptr : found->get();
}

// Module handles are list positions counted from 1, so null is never one.
HMODULE ModuleHandle(std::size_t index) {
  return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(index + 1));
}

}  // namespace

HANDLE OpenProcess(DWORD /*desired_access*/, BOOL /*inherit_handle*/,
                   DWORD process_id) {
  if (process_id == 0) return nullptr;
  auto process = std::make_unique<OpenedProcess>();
  // Reading the maps is the access check too: the kernel lets this user read
  // them exactly when it may read the process's memory.
  if (!ReadMappedModules(process_id, process->modules)) return nullptr;
  process->id = process_id;
  if (open_processes == nullptr)
    open_processes = std::make_unique<ProcessTable>();
  open_processes->push_back(std::move(process));
  return open_processes->back().get();
}

BOOL CloseHandle(HANDLE object) {
  if (IsFileHandle(object)) return CloseFileHandle(object);
  if (open_processes == nullptr) return FALSE;
  const auto found = Position(object);
  if (found == open_processes->end()) return FALSE;
  open_processes->erase(found);
  if (open_processes->empty()) open_processes.reset();
  return TRUE;
}

BOOL K32EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes,
                             DWORD* bytes_needed, DWORD filter) {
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
                           DWORD* bytes_needed) {
  return K32EnumProcessModulesEx(process, modules, bytes, bytes_needed,
                                 LIST_MODULES_ALL);
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* file_name,
                              DWORD size) {
  const OpenedProcess* opened = Find(process);
  if (opened == nullptr || file_name == nullptr) return 0;
  const auto index = reinterpret_cast<std::uintptr_t>(module);
  if (index == 0 || index > opened->modules.size()) return 0;
  return CopyTruncatedName(opened->modules.path(index - 1), file_name, size);
}

BOOL GetProcessTimes(HANDLE process, FILETIME* creation_time,
                     FILETIME* exit_time, FILETIME* kernel_time,
                     FILETIME* user_time) {
  const OpenedProcess* opened = Find(process);
  // Read only when asked (the tool asks for holders alone, and only when its
  // caller wants them), so that a scan costs what it did. Linux pins no
  // process for a handle: it is the start of whatever process has the ID.
  std::uint64_t created = 0;
  if (opened == nullptr || creation_time == nullptr || exit_time == nullptr ||
      kernel_time == nullptr || user_time == nullptr ||
      !ReadCreationTime(opened->id, created)) {
    return FALSE;
  }
  creation_time->dwLowDateTime = static_cast<DWORD>(created & 0xFFFFFFFFu);
  creation_time->dwHighDateTime = static_cast<DWORD>(created >> 32);
  // The tool asks for the creation time alone; a running process has not
  // exited, and its CPU times are not kept here.
  *exit_time = FILETIME{0, 0};
  *kernel_time = FILETIME{0, 0};
  *user_time = FILETIME{0, 0};
  return TRUE;
}

}  // namespace setup_processes
