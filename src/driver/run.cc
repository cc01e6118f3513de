// The run sequence: targets, scan, then the report from the finished scan.
#include "driver/run.h"

#include <algorithm>
#include <vector>

#include "driver/collision_report.h"
#include "driver/found_processes_format.h"
#include "driver/report_format.h"
#include "inspection/module_scan.h"

namespace setup_processes {
namespace {

// Only a caller that builds the tool's environment asks; a person running
// the tool by hand gets exactly the report.
bool FoundProcessesAsked() {
  WCHAR value[2] = {};
  return GetEnvironmentVariableW(kFoundProcessesRequest, value, 2) == 1 &&
         value[0] == u'1';
}

std::string EncodeIdentified(IdentifiedHolders& identified) {
  std::vector<FoundProcessLine> lines;
  for (const IdentifiedProcess& process : identified.processes) {
    lines.push_back(
        {process.process_id, process.creation_time,
         std::u16string(process.image_name.begin(), process.image_name.end())});
  }
  std::sort(lines.begin(), lines.end(),
            [](const FoundProcessLine& a, const FoundProcessLine& b) {
              return a.image_name != b.image_name ? a.image_name < b.image_name
                                                  : a.process_id < b.process_id;
            });
  return EncodeFoundProcesses(lines);
}

}  // namespace

int RunSetupProcesses() {
  const TargetModuleList targets = {kTargetModuleName};
  CollidingProcessSet holders;
  const bool identify = FoundProcessesAsked();
  IdentifiedHolders identified;
  const bool scanned = FindCollidingProcesses(targets, holders,
                                              identify ? &identified : nullptr);
  // Only now is the report touched, so it never holds a partial result.
  ReportPath path;
  if (!BuildReportPath(path)) return 0;
  if (identify) {
    // Written before the report: a caller reads both only after the tool
    // has ended, and one that finds the report without the list knows that
    // the processes could not all be told exactly.
    ReportPath list;
    if (BuildTempFilePath(kFoundProcessesFileName, list)) {
      if (scanned && identified.complete) {
        WriteReportBytes(list.data(), EncodeIdentified(identified));
      } else {
        RemoveCollisionReport(list.data());
      }
    }
  }
  if (scanned) {
    WriteCollisionReport(path.data(), holders);
  } else {
    RemoveCollisionReport(path.data());
  }
  return 0;
}

}  // namespace setup_processes
