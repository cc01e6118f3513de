// Reads the report's bytes back into names.
#include "report_names.h"

#include "driver/report_format.h"

// Leaves the report's grammar to ParseCollisionReport and passes its verdict and names through
// unchanged; the joining works on decoded names and never sees the bytes.
bool ParseReportNames(const std::string& bytes,
                      std::vector<std::u16string>& names) {
  return setup_processes::ParseCollisionReport(bytes, names);
}

std::u16string JoinNames(const std::vector<std::u16string>& names) {
  std::u16string joined;
  for (const std::u16string& name : names) {
    if (!joined.empty()) joined.push_back(u';');
    joined += name;
  }
  return joined;
}
