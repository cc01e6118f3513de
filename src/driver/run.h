// One whole run of the tool: scan, then report.
#pragma once

namespace setup_processes {

// Always 0: failures pass items over or leave no report, and the report file
// is the only output.
int RunSetupProcesses();

}  // namespace setup_processes
