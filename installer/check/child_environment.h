// The environment the tool is started with: the installer's own, with TMP
// and TEMP naming the check's private directory, asking for the exact list
// of the processes found.
#pragma once

#include <string>

namespace setup_processes {

// BLOCK is an environment block as GetEnvironmentStringsW gives it: entries
// "NAME=VALUE", each ended by a zero unit, and one more zero unit after the
// last. Gives the same block without any TMP or TEMP entry (names matched
// without regard to ASCII case), with TMP=DIRECTORY and TEMP=DIRECTORY put
// where a block sorted by name keeps them sorted.
std::u16string EnvironmentWithTemp(const std::u16string& block,
                                   const std::u16string& directory);

// The same, with the tool asked (SETUP_PROCESSES_FOUND_PROCESSES=1) for the
// list of found processes beside its report; an entry of that name in BLOCK
// is replaced, whatever its value.
std::u16string EnvironmentForTool(const std::u16string& block,
                                  const std::u16string& directory);

}  // namespace setup_processes
