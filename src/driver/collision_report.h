// The collision report: where it goes and the bytes it holds.
#pragma once

#include <array>
#include <string>

#include "inspection/collision_types.h"
#include "platform/platform_api.h"

namespace setup_processes {

using ReportPath = std::array<WCHAR, MAX_PATH>;

// The temporary-files directory with the report's file name appended. False
// when the directory is unknown or the whole path would not fit: a cut path
// would name some other file.
bool BuildReportPath(ReportPath& path);

// The report's bytes for the set, in its order; an empty set gives none.
std::string EncodeCollisionReport(const CollidingProcessSet& holders);

// Removes whatever is at the path, then creates the report there as a new
// file: what appears at the name meanwhile, or stays there, makes it write
// nothing rather than open it. A write or close that fails removes the
// report again, so that no reader takes a short one for the answer.
void WriteCollisionReport(const WCHAR* path,
                          const CollidingProcessSet& holders);

// For a run that has no answer: an earlier report must not pass for one.
void RemoveCollisionReport(const WCHAR* path);

}  // namespace setup_processes
