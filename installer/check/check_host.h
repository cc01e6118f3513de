// The system calls the check makes, one declaration each; kits link the real
// Windows answers, the tests a scripted fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup_processes {

// A kernel object the host opened for the check (a directory, a file, a job,
// a process, a thread); 0 is none. The check closes each with
// CloseHostHandle.
using HostHandle = std::uintptr_t;

// --- What the system is.

enum class NativeMachine { kX86, kX64, kOther };

// What Windows itself runs on, asked of the system (IsWow64Process2, else
// GetNativeSystemInfo) rather than of this process's bitness.
bool GetNativeMachine(NativeMachine& machine);

// Whether the process's token is elevated or, when impersonating, the
// thread's: the tool starts with the one, the check makes its files with the
// other.
bool TokenIsElevated(bool& elevated);

// The system's Windows directory (GetSystemWindowsDirectoryW), never taken
// from the environment.
bool GetSystemWindowsDirectoryPath(std::u16string& directory);

// The user's temporary-files directory (GetTempPathW), ending in '\'.
bool GetTemporaryDirectory(std::u16string& directory);

// 32 hex digits from the system's random generator.
bool RandomHexDigits(std::u16string& digits);

// --- Directories.

// Opens the root directory of the volume that holds the Windows directory,
// as the kernel's \SystemRoot names it (set at boot; unlike a drive letter
// not resolved through the caller's device map, which a user's processes
// may change), and gives the Windows directory's path below that root
// ("Windows"). Where there is no \SystemRoot (Wine, which keeps no device
// maps either), the Windows directory's drive stands in for it.
bool OpenSystemVolumeRoot(HostHandle& root, std::u16string& below);

// Opens the directory NAME inside PARENT, or the path NAME when PARENT is 0,
// sharing everything, so that its facts can be read and names made inside
// it. With FOLLOW_LINKS false a reparse point at NAME is opened as itself.
bool OpenDirectory(HostHandle parent, const std::u16string& name,
                   bool follow_links, HostHandle& held);

struct DirectoryFacts {
  bool reparse_point = false;
  // Whether the system's owners are real: Wine makes every owner up from
  // the Unix user, and keeps no permissions either.
  bool owners_kept = false;
  // The owner's SID in string form ("S-1-5-18"); meaningful only where
  // owners are kept.
  std::u16string owner_sid;
  // Whether the volume keeps permissions (FILE_PERSISTENT_ACLS); on one
  // that keeps none, anyone may change anything.
  bool permissions_kept = true;
};

// The facts of DIRECTORY, opened as NAME inside PARENT: a reparse point when
// either the handle or the name inside PARENT says so (Wine opens a Unix
// symbolic link's target, so only the name shows the link). With PARENT 0
// (a volume's root, which has no entry above it) the handle alone tells.
bool DescribeDirectory(HostHandle parent, const std::u16string& name,
                       HostHandle directory, DirectoryFacts& facts);

enum class CreateOutcome { kCreated, kNameTaken, kFailed };

// Creates the directory NAME inside PARENT with the security descriptor SDDL
// and, in the same call, holds it without delete sharing (so it cannot be
// renamed away and replaced) and marked to go when the handle closes.
CreateOutcome CreatePrivateDirectory(HostHandle parent,
                                     const std::u16string& name,
                                     const std::u16string& sddl,
                                     HostHandle& held);

// Holds the directory HELD by a new handle to the same open directory, one
// the system closes after LATER when the process dies (it closes a dead
// process's handles in ascending order of value, as Wine does), and lets
// the old handle go. A killed installer's directory then goes after the
// copy inside it, rather than staying because the copy was still there.
bool HoldAfter(HostHandle later, HostHandle& held);

// --- Files inside a held directory, always named relative to its handle.

// Writes BYTES to the new file NAME inside DIRECTORY (no sharing while
// written), then lets it go; nothing but the check can reach the directory.
bool WriteNewFile(HostHandle directory, const std::u16string& name,
                  const std::string& bytes);

enum class OpenOutcome { kOpened, kMissing, kFailed };

// Opens whatever is at NAME inside DIRECTORY, a link as itself, for reading
// and deletion, sharing reading only, marked to go when the handle closes.
OpenOutcome OpenHeldFile(HostHandle directory, const std::u16string& name,
                         HostHandle& held);

enum class ReadOutcome { kRead, kNotPlain, kTooLarge, kFailed };

// The whole of the held file, from its start; kNotPlain for a directory, a
// reparse point, a device or a file of more than one link, kTooLarge (read
// no further than its size) for one larger than LIMIT bytes.
ReadOutcome ReadHeldFile(HostHandle file, std::uint64_t limit,
                         std::string& bytes);

// The path the system resolves the held file or directory to
// (GetFinalPathNameByHandleW), in the form without "\\?\".
bool FinalPathOf(HostHandle file, std::u16string& path);

// Creates the new file NAME inside DIRECTORY holding BYTES and, in the same
// call, holds it for reading and deletion, marked to go when the handle
// closes, sharing reading and writing but not deletion: the tool writes its
// report into it in place, and no one can rename or delete it meanwhile.
bool CreateHeldFile(HostHandle directory, const std::u16string& name,
                    const std::string& bytes, HostHandle& held);

// Marks the held file or directory for deletion now, a read-only one too;
// false while it cannot be (an image still mapped, a directory not empty).
// On Windows a directory so marked takes no new entry (Wine's still does).
bool DeleteHeldFile(HostHandle file);

struct DirectoryEntry {
  std::u16string name;
  // As the directory lists the entry: Wine shows a Unix symbolic link as a
  // reparse point only here, opening its target even when asked for it.
  bool directory = false;
  bool reparse_point = false;
};

// Every entry of the held DIRECTORY but "." and "..", read through a fresh
// handle to it.
bool ListDirectory(HostHandle directory, std::vector<DirectoryEntry>& entries);

// Opens whatever is at NAME inside DIRECTORY as itself (a link or junction
// is not followed) for its removal, sharing everything; IS_DIRECTORY when
// the handle shows a directory that is no reparse point.
OpenOutcome OpenForRemoval(HostHandle directory, const std::u16string& name,
                           HostHandle& held, bool& is_directory);

// --- The tool's process.

// A job whose processes end when its last handle closes.
bool CreateKillOnCloseJob(HostHandle& job);

// Starts PROGRAM (the command line its quoted path alone) suspended, without
// a window, with ENVIRONMENT (a complete block) as its environment and
// DIRECTORY as its working directory, inheriting no handle; out of the
// check's own job where that job lets it break away. Made inside JOB where
// the system can (STARTED_IN_JOB then), so that no instant passes in which
// nothing would end it; elsewhere the caller puts it there.
bool StartSuspended(const std::u16string& program,
                    const std::u16string& environment,
                    const std::u16string& directory, HostHandle job,
                    HostHandle& process, HostHandle& thread,
                    bool& started_in_job);

// The image name the system recorded for the process
// (QueryFullProcessImageNameW).
bool GetProcessImageName(HostHandle process, std::u16string& name);

bool AssignToJob(HostHandle job, HostHandle process);

bool ResumeMainThread(HostHandle thread);

enum class WaitOutcome { kExited, kTimedOut, kFailed };

// Waits at most TIMEOUT_MS for the process to end.
WaitOutcome WaitForExit(HostHandle process, std::uint32_t timeout_ms,
                        std::uint32_t& exit_code);

// Ends a process not yet in a job (one that never ran), or a found one that
// the person agreed to have ended.
bool EndProcess(HostHandle process);

// Ends every process of the job.
bool EndJob(HostHandle job);

// --- The processes a check found, when the caller asks to close them.

// The session and the user (SID in string form) the installer runs as:
// only processes of both are ever asked to close.
bool GetOwnSessionAndUser(std::uint32_t& session, std::u16string& user_sid);

enum class OpenProcessOutcome { kOpened, kGone, kFailed };

// Opens the process PROCESS_ID to wait on it and ask what it is and, with
// END_ACCESS, to end it; kGone when no process has that ID now. While the
// handle is held, the ID names no other process.
OpenProcessOutcome OpenFoundProcess(std::uint32_t process_id, bool end_access,
                                    HostHandle& process);

struct ProcessFacts {
  // As GetProcessTimes gives it.
  std::uint64_t creation_time = 0;
  std::uint32_t session = 0;
  // The process token's user, as GetOwnSessionAndUser gives the installer's.
  std::u16string user_sid;
};

bool DescribeProcess(HostHandle process, ProcessFacts& facts);

// Posts WM_CLOSE to every visible top-level window without an owner that the
// process PROCESS_ID has on the installer's desktop; POSTED says how many.
// Posting waits for no window, so a hung one holds nothing up.
bool PostCloseToWindows(std::uint32_t process_id, std::uint32_t& posted);

// Milliseconds from some fixed moment (GetTickCount64), for bounded waits.
std::uint64_t MonotonicMilliseconds();

// --- Windows Restart Manager, from rstrtmgr.dll in System32, loaded by its
// full path the first time it is asked for. Each call answers a Windows
// error code, 0 for success, as the functions of that name do.

// Whether rstrtmgr.dll could be loaded and has every function below.
bool RestartManagerAvailable();

std::uint32_t RmStartSession(std::uint32_t& session);

// Joins the session another installer started, by the key it gave out, as a
// secondary: such a one may register resources and end its own handle, but
// never shut down or restart (only the session's starter may).
std::uint32_t RmJoinSession(std::uint32_t& session, const std::u16string& key);

struct RmProcess {
  std::uint32_t process_id = 0;
  std::uint64_t creation_time = 0;
};

// Registers exactly PROCESSES (RM_UNIQUE_PROCESS), no file or service.
std::uint32_t RmRegisterResources(std::uint32_t session,
                                  const std::vector<RmProcess>& processes);

// RM_APP_TYPE's values.
enum class RmAppType : std::uint32_t {
  kUnknownApp = 0,
  kMainWindow = 1,
  kOtherWindow = 2,
  kService = 3,
  kExplorer = 4,
  kConsole = 5,
  kCritical = 1000,
};

// RM_REBOOT_REASON's bits.
inline constexpr std::uint32_t kRmRebootPermissionDenied = 0x1;
inline constexpr std::uint32_t kRmRebootSessionMismatch = 0x2;
inline constexpr std::uint32_t kRmRebootCriticalProcess = 0x4;
inline constexpr std::uint32_t kRmRebootCriticalService = 0x8;
inline constexpr std::uint32_t kRmRebootDetectedSelf = 0x10;

struct RmListedApp {
  RmProcess process;
  RmAppType type = RmAppType::kUnknownApp;
  bool restartable = false;
  std::u16string app_name;
};

// Every application the session's resources affect, whatever their number,
// and the reasons a reboot would be needed.
std::uint32_t RmGetList(std::uint32_t session, std::vector<RmListedApp>& apps,
                        std::uint32_t& reboot_reasons);

// Shuts the affected applications down, never by force.
std::uint32_t RmShutdown(std::uint32_t session);

std::uint32_t RmRestart(std::uint32_t session);

std::uint32_t RmEndSession(std::uint32_t session);

// --- What a person recognises a found process by.

// The titles of the visible top-level windows without an owner that the
// process PROCESS_ID has on the installer's desktop, as the system keeps
// them (GetWindowTextW, which sends another process's window no message,
// so a hung one holds nothing up); windows without a title are left out.
bool GetWindowTitles(std::uint32_t process_id,
                     std::vector<std::u16string>& titles);

// The FileDescription of the version resource of the image that the held
// PROCESS (OpenFoundProcess) runs; false when it has none or it cannot be
// read. Only ever shown, as names are, never acted on.
bool GetImageDescription(HostHandle process, std::u16string& description);

// --- Handles and time.

void CloseHostHandle(HostHandle handle);

// Lets time pass before a retry.
void PauseMilliseconds(std::uint32_t milliseconds);

}  // namespace setup_processes
