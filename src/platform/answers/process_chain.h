// Laying out process records the way the system's snapshot query does.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/platform_api.h"

namespace setup_processes {

struct ChainedProcess {
  DWORD id;
  std::u16string_view image_name;
};

// Each record is followed by its zero-terminated name, and every record is
// aligned for its type; the last record's NextEntryOffset is 0.
std::size_t ProcessChainBytes(const std::vector<ChainedProcess>& processes);

// The buffer holds at least ProcessChainBytes and is aligned for the records.
void WriteProcessChain(const std::vector<ChainedProcess>& processes,
                       BYTE* buffer);

}  // namespace setup_processes
