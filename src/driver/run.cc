// The run sequence: targets, scan, then the report from the finished scan.
#include "driver/run.h"

#include "driver/collision_report.h"
#include "inspection/module_scan.h"

int RunSetupProcesses() {
  const TargetModuleList targets = {WIDE("Vellicor.dll")};
  CollidingProcessSet holders;
  FindCollidingProcesses(targets, holders);
  // Only now is the report touched, so it never holds a partial result.
  ReportPath path;
  if (BuildReportPath(path)) WriteCollisionReport(path.data(), holders);
  return 0;
}
