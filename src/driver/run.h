// One whole run of the tool: scan, then report.
#pragma once

// Always 0: failures pass items over, and the report file is the only output.
int RunSetupProcesses();
