// The collision report: where it goes and the bytes it holds.
#pragma once

#include <array>
#include <string>

#include "inspection/collision_types.h"
#include "platform/platform_api.h"

inline constexpr WCHAR kReportFileName[] =
    WIDE("OrvInstallerCollidingProcesses.txt");

using ReportPath = std::array<WCHAR, MAX_PATH>;

// The temporary-files directory with the report's file name appended. False
// when the directory is unknown or the whole path would not fit: a cut path
// would name some other file.
bool BuildReportPath(ReportPath& path);

// UTF-16LE without byte-order mark, one name per line ended by a line feed
// alone, in the set's order; an empty set gives no bytes at all.
std::string EncodeCollisionReport(const CollidingProcessSet& holders);

// Creates or truncates the file and writes the report into it; a file that
// cannot be opened is left as it was.
void WriteCollisionReport(const WCHAR* path,
                          const CollidingProcessSet& holders);
