// The scan: open each snapshot process, list its modules, match their paths.
#include "inspection/module_scan.h"

#include <cstdint>

namespace setup_processes {
namespace {

// One fixed array, 4096 bytes in the 32-bit build, takes the list in one call
// as it stands at that moment, with no allocation per process.
static_assert(!kIs32Bit || sizeof(HMODULE[kMaxModulesPerProcess]) == 4096);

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
                    const ModuleEnumerator& enumerator,
                    IdentifiedHolders* identified) {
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

  // Every listed module is read and tested, also after a match: the scan
  // does not stop at the first hit.
  bool holds = false;
  for (DWORD i = 0; i < count; ++i) {
    DWORD length = K32GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
    if (length == 0) continue;
    if (length > MAX_PATH) length = MAX_PATH;
    path[length] = 0;
    for (const WideString& target : targets) {
      if (ModulePathContains(path, target.c_str())) {
        holders.insert(entry.image_name);
        holds = true;
      }
    }
  }
  // Asked of the handle the modules came through: the ID may name another
  // process by now, this handle never does.
  if (holds && identified != nullptr) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
      identified->processes.push_back(
          {entry.process_id,
           static_cast<std::uint64_t>(created.dwHighDateTime) << 32 |
               created.dwLowDateTime,
           entry.image_name});
    } else {
      identified->complete = false;
    }
  }
  CloseHandle(process);
}

bool FindCollidingProcesses(const TargetModuleList& targets,
                            CollidingProcessSet& holders,
                            IdentifiedHolders* identified) {
  ProcessSnapshot snapshot = QueryProcessSnapshot();
  const bool taken = snapshot.buffer != nullptr;
  const HMODULE kernel32 = LoadLibraryW(u"kernel32.dll");
  const ModuleEnumerator enumerator = BindModuleEnumerator(kernel32);
  ForEachProcessEntry(snapshot, [&](const ProcessEntry& entry) {
    InspectProcess(entry, targets, holders, enumerator, identified);
  });
  if (CountsAsLoaded(kernel32)) FreeLibrary(kernel32);
  ReleaseProcessSnapshot(snapshot);
  return taken;
}

}  // namespace setup_processes
