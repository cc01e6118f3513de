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

// The same for the file NAME beside the report.
bool BuildTempFilePath(const WCHAR* name, ReportPath& path);

// The report's bytes for the set, in its order; an empty set gives none.
std::string EncodeCollisionReport(const CollidingProcessSet& holders);

// Writes the report at the path: into the file there when that is a plain
// file with exactly one name, checked through the handle that writes it
// (so a reader sharing reading and writing does not keep an old report);
// else removes whatever is at the name and creates the report as a new file,
// so that a link, a directory or anything that appears meanwhile makes it
// write nothing rather than write through it. A write or close that fails
// removes the report again, or, where a reader blocks that, leaves a file
// of odd length, which no reader takes for a report.
void WriteCollisionReport(const WCHAR* path,
                          const CollidingProcessSet& holders);

// Writes BYTES at the path the same way: the list of found processes, which
// a caller asked for, takes the report's care.
void WriteReportBytes(const WCHAR* path, const std::string& bytes);

// The two steps of writing in place, apart so that a test can act between
// them. The open: the file at the path, not followed if it is a link, for
// writing with the same sharing as a new report; INVALID_HANDLE_VALUE unless
// the handle shows a plain file with exactly one link.
HANDLE OpenReportInPlace(const WCHAR* path);

enum class InPlaceWrite {
  kUntouched,  // nothing in the file was changed: the other way may follow
  kWritten,    // the file holds exactly the report
  kFailed,     // the file holds no report; its name is to be removed
};
// Writes the bytes through the handle from OpenReportInPlace and closes it.
InPlaceWrite WriteReportInPlace(HANDLE report, const std::string& bytes);

// For a run that has no answer: an earlier report must not pass for one.
void RemoveCollisionReport(const WCHAR* path);

}  // namespace setup_processes
