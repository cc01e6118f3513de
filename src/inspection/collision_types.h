// The strings, target list and result set that the scan and the report share.
#pragma once

#include <cstdint>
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

// One colliding process exactly: its ID with its creation time, which no
// later process that reuses the ID shares.
struct IdentifiedProcess {
  DWORD process_id = 0;
  std::uint64_t creation_time = 0;
  WideString image_name;
};

// Every colliding process, kept only when a caller asks the tool for them;
// COMPLETE is false once one of them could not be told exactly.
struct IdentifiedHolders {
  std::vector<IdentifiedProcess> processes;
  bool complete = true;
};

}  // namespace setup_processes
