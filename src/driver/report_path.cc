// Building the report's path in the user's temporary-files directory.
#include <algorithm>
#include <iterator>

#include "driver/collision_report.h"
#include "driver/report_format.h"

namespace setup_processes {

bool BuildReportPath(ReportPath& path) {
  // Success is the length without the terminating zero; a length that does
  // not fit is the size the directory would need, and 0 is a failure.
  const DWORD directory_length = GetTempPathW(MAX_PATH, path.data());
  constexpr std::size_t kNameLength = std::size(kReportFileName) - 1;
  if (directory_length == 0 ||
      directory_length + kNameLength + 1 > path.size()) {
    return false;
  }
  // The directory already ends in its separator.
  std::copy(std::begin(kReportFileName), std::end(kReportFileName),
            path.begin() + directory_length);
  return true;
}

}  // namespace setup_processes
