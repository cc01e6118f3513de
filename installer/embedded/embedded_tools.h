// The tool's builds that a kit DLL carries as its own resources.
#pragma once

#include <string>

#include "check.h"

namespace setup_processes {

// The bytes of BUILD from the resources of the module this code is linked
// into (the kit DLL, not the installer that loaded it). A ToolBytesSource.
bool ReadEmbeddedTool(ToolBuild build, std::string& bytes);

}  // namespace setup_processes
