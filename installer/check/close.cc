// Closing the processes a check found, then checking again.
#include "check.h"

namespace setup_processes {

CloseResult CloseFoundAndCheckAgain(const CheckResult& found,
                                    const CloseRequest&,
                                    const ToolBytesSource& tool,
                                    const CheckLog& log) {
  CloseResult result;
  for (const FoundProcess& process : found.processes) {
    result.left.push_back({process.image_name, LeftReason::kDidNotClose});
  }
  result.after = RunCheck(tool, log);
  return result;
}

bool RestartClosedPrograms(RestartSession& session, const CheckLog&) {
  session = RestartSession();
  return true;
}

void EndRestartSession(RestartSession& session) { session = RestartSession(); }

}  // namespace setup_processes
