// Reading what the platform calls need from /proc; the parsing is elsewhere.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/proc_text.h"
#include "platform/platform_api.h"

namespace setup_processes {

// The ids of every process now in /proc, ascending; threads are not listed.
// False when /proc cannot be listed.
bool ListProcessIds(std::vector<DWORD>& ids);

// The name the process was started from: the last component of its
// executable's path, or where that link cannot be read (kernel threads,
// zombies, other users' processes) the kernel's short name. False when the
// process has gone.
bool ReadImageName(DWORD id, std::string& name);

// Windows' creation time of the process, from its start in /proc/PID/stat
// and the boot time in /proc/stat. False when the process has gone.
bool ReadCreationTime(DWORD id, std::uint64_t& creation_time);

// Fills the list from /proc/PID/maps. False when this user may not read them
// or the process has gone.
bool ReadMappedModules(DWORD id, MappedModuleList& modules);

}  // namespace setup_processes
