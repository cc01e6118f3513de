// The strings, target list and result set that the scan and the report share.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/platform_api.h"

namespace setup_processes {

// UTF-16 code units; comparison is by unsigned unit value, so the set's order
// is plain code-unit order with a prefix before any longer string.
using WideString = std::basic_string<WCHAR>;

// Module file names whose presence in a process makes it collide.
using TargetModuleList = std::vector<WideString>;

// Image names of the colliding processes, exact and case-sensitive.
using CollidingProcessSet = std::set<WideString>;

}  // namespace setup_processes
