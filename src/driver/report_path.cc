// Building the report's path in the user's temporary-files directory.
#include <algorithm>
#include <iterator>

#include "driver/collision_report.h"
#include "driver/report_format.h"

namespace setup_processes {

bool BuildTempFilePath(const WCHAR* name, ReportPath& path) {
  // Success is the length without the terminating zero; a length that does
  // not fit is the size the directory would need, and 0 is a failure.
  const DWORD directory_length = GetTempPathW(MAX_PATH, path.data());
  std::size_t name_length = 0;
  while (name[name_length] != 0) ++name_length;
  if (directory_length == 0 ||
      directory_length + name_length + 1 > path.size()) {
    return false;
  }
  // The directory already ends in its separator.
  std::copy(name, name + name_length + 1, path.begin() + directory_length);
  return true;
}

bool BuildReportPath(ReportPath& path) {
  return BuildTempFilePath(kReportFileName, path);
}

}  // namespace setup_processes
