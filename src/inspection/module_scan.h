// Finding the processes that have one of the target modules loaded.
#pragma once

#include "inspection/collision_types.h"
#include "inspection/process_snapshot.h"
#include "platform/platform_api.h"

namespace setup_processes {

// The listing chosen once per scan: the extended one when kernel32 exports it,
// since only it lists both 32-bit and 64-bit modules; otherwise the plain one.
struct ModuleEnumerator {
  EnumProcessModulesExFunction extended = nullptr;
};

inline constexpr DWORD kProcessInspectionAccess =
    PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
inline constexpr DWORD kMaxModulesPerProcess = 1024;

// Adds to the set the image name of every process this user may open that has
// a module whose path contains one of the targets; failures pass items over.
// With IDENTIFIED, each such process is also added there exactly, its
// creation time asked of the very handle its modules were listed through.
// False when no snapshot could be taken: then the set tells nothing.
bool FindCollidingProcesses(const TargetModuleList& targets,
                            CollidingProcessSet& holders,
                            IdentifiedHolders* identified = nullptr);

// The per-process step of the scan; the handle is closed before it returns.
void InspectProcess(const ProcessEntry& entry, const TargetModuleList& targets,
                    CollidingProcessSet& holders,
                    const ModuleEnumerator& enumerator,
                    IdentifiedHolders* identified = nullptr);

// Whether the name occurs anywhere in the path, with ASCII A-Z folded to lower
// case and every other unit compared as it is. An empty name is everywhere.
bool ModulePathContains(const WCHAR* path, const WCHAR* name);

}  // namespace setup_processes
