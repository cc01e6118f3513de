// The scan: open each snapshot process, list its modules, match their paths.
#include "inspection/module_scan.h"

#include <cstdint>

namespace {

// The listing gets one fixed array of 1024 handles, which is 4096 bytes in
// the 32-bit build: one call with room enough takes the list as it stands,
// where a call to size the array first could be outdated by the time of the
// second one (a process loads and unloads modules at any moment); 1024 is
// several times what a process loads, even Explorer with its shell
// extensions, and a longer list is still examined up to that many; and a
// fixed array on the stack needs no allocation, nor its failure handled, per
// process. The needed-bytes count divided by 4 is then the number of modules.
constexpr bool kIs32Bit = sizeof(void*) == 4;
static_assert(!kIs32Bit || sizeof(HMODULE[kMaxModulesPerProcess]) == 4096);
static_assert(!kIs32Bit || sizeof(HMODULE) == 4);

// LoadLibrary's old convention: values up to 32 are error codes, not modules.
bool CountsAsLoaded(HMODULE library) {
  return reinterpret_cast<std::uintptr_t>(library) > 32;
}

ModuleEnumerator BindModuleEnumerator(HMODULE kernel32) {
  ModuleEnumerator enumerator;
  if (!CountsAsLoaded(kernel32)) return enumerator;
  const FARPROC found = GetProcAddress(kernel32, "K32EnumProcessModulesEx");
  // The detour through a parameterless function type is the one cast between
  // function pointer types that compilers accept without a warning.
  enumerator.extended = reinterpret_cast<EnumProcessModulesExFunction>(
      reinterpret_cast<void (*)()>(found));
  return enumerator;
}

BOOL ListModules(const ModuleEnumerator& enumerator, HANDLE process,
                 HMODULE* modules, DWORD bytes, DWORD* bytes_needed) {
  if (enumerator.extended != nullptr) {
    return enumerator.extended(process, modules, bytes, bytes_needed,
                               LIST_MODULES_ALL);
  }
  return K32EnumProcessModules(process, modules, bytes, bytes_needed);
}

}  // namespace

void InspectProcess(const ProcessEntry& entry, const TargetModuleList& targets,
                    CollidingProcessSet& holders,
                    const ModuleEnumerator& enumerator) {
  HMODULE modules[kMaxModulesPerProcess];
  // One unit more than the size passed on: a path that fills the buffer
  // without a terminating zero still ends inside it.
  WCHAR path[MAX_PATH + 1];

  const HANDLE process =
      OpenProcess(kProcessInspectionAccess, FALSE, entry.process_id);
  if (process == nullptr) return;

  DWORD bytes_needed = 0;
  if (!ListModules(enumerator, process, modules, sizeof(modules),
                   &bytes_needed)) {
    CloseHandle(process);
    return;
  }
  // The count covers the whole list, which may exceed what the array took.
  DWORD count = bytes_needed / sizeof(HMODULE);
  if (count > kMaxModulesPerProcess) count = kMaxModulesPerProcess;

  // Every listed module is read, also after a match: a holder is one of a
  // handful of processes, so stopping early would save almost nothing, and a
  // process's calls then never depend on what it holds, so that the fault
  // tests can fail each call at every position it takes in a run.
  for (DWORD i = 0; i < count; ++i) {
    DWORD length = K32GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
    if (length == 0) continue;
    if (length > MAX_PATH) length = MAX_PATH;
    path[length] = 0;
    for (const WideString& target : targets) {
      if (ModulePathContains(path, target.c_str())) {
        holders.insert(entry.image_name);
      }
    }
  }
  CloseHandle(process);
}

void FindCollidingProcesses(const TargetModuleList& targets,
                            CollidingProcessSet& holders) {
  ProcessSnapshot snapshot = QueryProcessSnapshot();
  const HMODULE kernel32 = LoadLibraryW(WIDE("kernel32.dll"));
  const ModuleEnumerator enumerator = BindModuleEnumerator(kernel32);
  ForEachProcessEntry(snapshot, [&](const ProcessEntry& entry) {
    InspectProcess(entry, targets, holders, enumerator);
  });
  if (CountsAsLoaded(kernel32)) FreeLibrary(kernel32);
  ReleaseProcessSnapshot(snapshot);
}
