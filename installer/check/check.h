// The one check every installer kit runs: the tool's copy run the safe way,
// its report read back, everything it made removed; and, when the author's
// script asks, the closing of exactly the processes it found. Kits only
// adapt it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace setup_processes {

enum class CheckOutcome { kNone, kFound, kUnknown };

// "none", "found" or "unknown": the words every kit hands its installer.
const char16_t* CheckOutcomeName(CheckOutcome outcome);

enum class ToolBuild { kX86, kX64 };

// One process the tool found, exactly: its ID and creation time, which
// Restart Manager calls RM_UNIQUE_PROCESS (an ID that another program
// reuses later comes with another creation time), and its image name as
// the report gives it.
struct FoundProcess {
  std::uint32_t process_id = 0;
  // As GetProcessTimes gives it: 100-nanosecond intervals since 1601.
  std::uint64_t creation_time = 0;
  std::u16string image_name;
};

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::kUnknown;
  // The report's names in its order; empty unless the outcome is kFound.
  std::vector<std::u16string> names;
  // Every process behind those names, as the same run of the tool found
  // them, sorted by image name, then ID; empty unless the outcome is kFound.
  std::vector<FoundProcess> processes;
  // Why the outcome is kUnknown, for a log; empty otherwise.
  std::u16string why;
};

// The bytes of the tool of BUILD, as the kit carries them (its DLL's
// resources, the package's Binary rows). False when they cannot be had.
using ToolBytesSource =
    std::function<bool(ToolBuild build, std::string& bytes)>;

// One line for the installer's log; the check logs what it made and why it
// gave unknown. May be empty.
using CheckLog = std::function<void(const std::u16string& line)>;

// The tool takes well under a second; one that hangs must not hang the
// installer with it. Shipped builds wait this long; only a test build of a
// kit may set a shorter limit (SETUP_PROCESSES_CHECK_TIME_LIMIT_MS), so that
// its time-limit cases need not wait two minutes.
inline constexpr std::uint32_t kShippedTimeLimitMs = 120 * 1000;
std::uint32_t CheckTimeLimitMs();

// Runs the whole check once. Never gives kNone unless every step ran and
// the report read back was sound; leaves nothing behind however it ends.
CheckResult RunCheck(const ToolBytesSource& tool, const CheckLog& log);

// --- Closing what was found.

// Why a found process is still running after a close, for the kit to put
// into the framework's own strings beside its name.
enum class LeftReason {
  // Asked to close (by Restart Manager or a window message), it did not
  // within the wait: it refused, asked its user, or hangs.
  kDidNotClose,
  // No visible top-level window to ask (a console or windowless program),
  // and Restart Manager did not close it: left alone.
  kNoWindow,
  // Explorer, which only Restart Manager closes and restarts: left alone.
  kExplorer,
  // Of another session or user than the installer's: never touched.
  kNotOurs,
  // No longer the process found (its ID now names another, or it could not
  // be opened to tell): never touched.
  kNotTheOneFound,
};

struct LeftProcess {
  std::u16string image_name;
  LeftReason reason = LeftReason::kDidNotClose;
};

// What the author allows and how long programs get. A default request closes
// gracefully and never by force.
struct CloseRequest {
  // The author allows ending by force what would not close gracefully...
  bool allow_force = false;
  // ...when, in this very run, the person confirms it: called once with the
  // names still running after the graceful ways, only where allow_force is
  // set; true only for a yes. Empty (every silent run): nothing is forced.
  std::function<bool(const std::vector<std::u16string>& names)> confirm_force;
  // How long the processes asked to close get, at most, on the fallback's
  // path (Restart Manager keeps its own bounded waits).
  std::uint32_t wait_ms = 15 * 1000;
};

// A Restart Manager session kept open after its close, so that what it closed
// can be restarted after the install. It belongs to the process that made it.
struct RestartSession {
  std::uint32_t handle = 0;
  bool open = false;
};

struct CloseResult {
  // The second check, run in full after closing: only an outcome of kNone
  // lets the run go on; kFound names what is left.
  CheckResult after;
  // Image names of the found processes that ended once asked (by Restart
  // Manager or a window message), one entry per process...
  std::vector<std::u16string> closed;
  // ...and of those ended by force after the person's yes.
  std::vector<std::u16string> forced;
  // Found processes still running, each with why (one entry per process).
  std::vector<LeftProcess> left;
  // Whether Restart Manager did (some of) the closing; then RESTART is open
  // and RestartClosedPrograms after the install starts them again.
  bool restart_manager_closed = false;
  RestartSession restart;
};

// Closes exactly the processes FOUND holds (the kFound result of RunCheck in
// this run; anything else closes nothing and only checks again): each is
// opened by its ID and kept only where its creation time is the one found
// and it runs in the installer's own session and user. First Windows
// Restart Manager (RmStartSession, RmRegisterResources with exactly those
// processes, RmGetList, RmShutdown without forcing), judged by which
// processes are still running, not by what the calls answer; then, for
// those left, WM_CLOSE to their visible top-level windows and a wait of at
// most REQUEST.wait_ms (console and windowless programs and Explorer are
// left alone there); then force only as REQUEST allows; then RunCheck again.
// Logs each step. A session that closed nothing is ended at once.
CloseResult CloseFoundAndCheckAgain(const CheckResult& found,
                                    const CloseRequest& request,
                                    const ToolBytesSource& tool,
                                    const CheckLog& log);

// Hands exactly the processes FOUND holds (a kFound result of RunCheck in
// this run) to the Restart Manager session another installer started and
// gave out SESSION_KEY for (Windows Installer's MsiRestartManagerSessionKey),
// so that it closes them with its own and restarts them at its end: each is
// opened by its ID and kept under the same rules as CloseFoundAndCheckAgain
// keeps it; then RmJoinSession, RmRegisterResources with exactly those
// (RM_UNIQUE_PROCESS, the creation time found), and RmEndSession of the
// joined handle. Shuts nothing down itself. True only when every process
// found was registered; anything less leaves the closing to the caller.
bool HandFoundToInstallerSession(const CheckResult& found,
                                 const std::u16string& session_key,
                                 const CheckLog& log);

// After the install: restarts what Restart Manager closed (RmRestart) and
// ends the session, whether or not the restart worked; false when it did
// not. Does nothing, true, for a session not open.
bool RestartClosedPrograms(RestartSession& session, const CheckLog& log);

// Ends a session without restarting (a cancelled or failed install).
void EndRestartSession(RestartSession& session);

}  // namespace setup_processes
