// The run sequence: targets, scan, then the report from the finished scan.
#include "driver/run.h"

#include "driver/collision_report.h"
#include "driver/report_format.h"
#include "inspection/module_scan.h"

namespace setup_processes {

int RunSetupProcesses() {
  const TargetModuleList targets = {kTargetModuleName};
  CollidingProcessSet holders;
  const bool scanned = FindCollidingProcesses(targets, holders);
  // Only now is the report touched, so it never holds a partial result.
  ReportPath path;
  if (!BuildReportPath(path)) return 0;
  if (scanned) {
    WriteCollisionReport(path.data(), holders);
  } else {
    RemoveCollisionReport(path.data());
  }
  return 0;
}

}  // namespace setup_processes
