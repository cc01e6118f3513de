// The check's sequence over the host's calls. Once the private directory is
// held, every later step names things relative to a handle the check holds,
// so re-pointing a junction anywhere above it changes nothing the check
// starts, reads or removes.
#include "check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "check_host.h"
#include "child_environment.h"
#include "decimal_text.h"
#include "driver/found_processes_format.h"
#include "driver/report_format.h"

namespace setup_processes {
namespace {

// Elevated, the user's unelevated processes (Administrators for deny only)
// get nothing, not even as owners: where policy makes the creator the owner
// (or the thread impersonates the user), an owner's implicit WRITE_DAC would
// let them re-grant themselves the directory and the report in it, so an
// OWNER RIGHTS entry leaves the owner reading the ACL alone. Unelevated, the
// owner, whose token this is, may write too.
constexpr char16_t kElevatedSddl[] =
    u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;RC;;;OW)";
constexpr char16_t kUnelevatedSddl[] =
    u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";
constexpr char16_t kDirectoryPrefix[] = u"sp-";
constexpr char16_t kCopyName[] = u"setup-processes.exe";
// The owners a standard user cannot be: SYSTEM, Administrators,
// TrustedInstaller.
constexpr const char16_t* kTrustedOwners[] = {
    u"S-1-5-18",
    u"S-1-5-32-544",
    u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};
// A name taken this often is someone guessing the generator: give up.
constexpr int kDirectoryAttempts = 4;
// An ended process's image may stay mapped for a moment.
constexpr int kDeleteAttempts = 50;
constexpr std::uint32_t kDeletePauseMs = 100;
// How long a process that was ended may take to be gone.
constexpr std::uint32_t kEndedWaitMs = 10 * 1000;
// Reports are a few names long; anything near this is not the tool's.
constexpr std::uint64_t kLargestReport = 16 * 1024 * 1024;
// What the report's file holds until the tool writes into it: an odd
// length, which no report has, so a tool that never wrote reads as unknown.
constexpr char kUnwrittenReport[] = "?";
// How deep the check follows directories planted in its own; deeper ones
// stay (and so does the private directory), and the log says so.
constexpr int kDeepestEmptied = 16;

// Everything one check holds; CleanUp lets go of it in order.
struct Held {
  // The temporary-files directory and, elevated, each directory above it.
  std::vector<HostHandle> path;
  HostHandle directory = 0;
  bool copy_written = false;
  HostHandle copy = 0;
  HostHandle report = 0;
  HostHandle found_processes = 0;
  HostHandle job = 0;
  HostHandle process = 0;
  HostHandle thread = 0;
  bool in_job = false;
  // Started and not seen to end.
  bool may_run = false;
};

void CloseAndForget(HostHandle& handle) {
  if (handle != 0) CloseHostHandle(handle);
  handle = 0;
}

// Opens NAME in DIRECTORY for its removal on close, a few times over.
void RemoveByHandle(HostHandle directory, const std::u16string& name) {
  for (int i = 0; i < kDeleteAttempts; ++i) {
    HostHandle file = 0;
    const OpenOutcome opened = OpenHeldFile(directory, name, file);
    if (opened == OpenOutcome::kMissing) return;
    if (opened == OpenOutcome::kOpened) {
      const bool deleted = DeleteHeldFile(file);
      CloseHostHandle(file);
      if (deleted) return;
    }
    PauseMilliseconds(kDeletePauseMs);
  }
}

// Removes everything inside DIRECTORY through handles, each entry opened
// as itself: a link goes, never what it leads to, and only a directory that
// neither the listing nor its handle shows as a reparse point is emptied in
// turn. False when something stayed.
bool EmptyDirectory(HostHandle directory, int depth) {
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(directory, entries)) return false;
  bool emptied = true;
  for (const DirectoryEntry& entry : entries) {
    HostHandle held = 0;
    bool is_directory = false;
    switch (OpenForRemoval(directory, entry.name, held, is_directory)) {
      case OpenOutcome::kMissing:
        continue;
      case OpenOutcome::kFailed:
        emptied = false;
        continue;
      case OpenOutcome::kOpened:
        break;
    }
    if (is_directory && entry.directory && !entry.reparse_point &&
        (depth >= kDeepestEmptied || !EmptyDirectory(held, depth + 1))) {
      emptied = false;
    }
    if (!DeleteHeldFile(held)) emptied = false;
    CloseHostHandle(held);
  }
  return emptied;
}

// Marks the private directory for deletion once nothing is left in it,
// emptying it through its handle first: whatever was put in it (by the
// tool, or by a process that could enter it) goes too, and once marked it
// takes no new entry, so its handle's closing removes it.
bool RemovePrivateDirectory(HostHandle directory) {
  for (int i = 0; i < kDeleteAttempts; ++i) {
    if (i > 0) PauseMilliseconds(kDeletePauseMs);
    EmptyDirectory(directory, 0);
    if (DeleteHeldFile(directory)) return true;
  }
  return false;
}

// The process first, so nothing runs from the copy; then the report, the
// copy and the directory, all through handles; the job last, so that a
// tool still running is ended with it whatever else failed.
void CleanUp(const CheckLog& log, Held& held) {
  if (held.may_run) {
    if (held.in_job) EndJob(held.job);
    EndProcess(held.process);
    std::uint32_t ignored = 0;
    WaitForExit(held.process, kEndedWaitMs, ignored);
  }
  CloseAndForget(held.thread);
  CloseAndForget(held.process);
  // The report and the list go with their handles; the directory's
  // emptying takes any other file the tool made.
  CloseAndForget(held.report);
  CloseAndForget(held.found_processes);
  if (held.copy != 0) {
    bool deleted = DeleteHeldFile(held.copy);
    for (int i = 1; !deleted && i < kDeleteAttempts; ++i) {
      PauseMilliseconds(kDeletePauseMs);
      deleted = DeleteHeldFile(held.copy);
    }
    if (!deleted && log) {
      log(u"the tool's copy could not be marked for removal");
    }
    CloseAndForget(held.copy);
  } else if (held.copy_written) {
    RemoveByHandle(held.directory, kCopyName);
  }
  if (held.directory != 0 && !RemovePrivateDirectory(held.directory) && log) {
    log(u"the private directory could not be emptied");
  }
  CloseAndForget(held.directory);
  for (HostHandle& handle : held.path) CloseAndForget(handle);
  CloseAndForget(held.job);
}

bool TrustedOwner(const std::u16string& sid) {
  for (const char16_t* trusted : kTrustedOwners) {
    if (sid == trusted) return true;
  }
  return false;
}

// Whether no standard user can replace the directory just held.
bool SafeComponent(const CheckLog& log, const std::u16string& shown,
                   HostHandle parent, const std::u16string& name,
                   HostHandle directory, std::u16string& why) {
  DirectoryFacts facts;
  if (!DescribeDirectory(parent, name, directory, facts)) {
    why = u"what " + shown + u" is could not be read";
    return false;
  }
  if (facts.reparse_point) {
    why = shown + u" is a reparse point";
    return false;
  }
  if (!facts.owners_kept) {
    if (log) log(u"no owners are kept for " + shown + u": not judged");
  } else if (!facts.permissions_kept) {
    // Where Windows keeps owners but this volume keeps no permissions,
    // any user may rename or replace anything on it.
    why = shown + u" is on a volume that keeps no permissions";
    return false;
  } else if (!TrustedOwner(facts.owner_sid)) {
    why = shown + u" is owned by " + facts.owner_sid;
    return false;
  }
  return true;
}

char16_t FoldAscii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

// Whether PATH ("a\\b") names NAMES, one by one, letters' case aside.
bool SameNames(const std::u16string& path,
               const std::vector<std::u16string>& names) {
  std::u16string joined;
  for (const std::u16string& name : names) {
    joined += (joined.empty() ? u"" : u"\\") + name;
  }
  if (joined.size() != path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (FoldAscii(joined[i]) != FoldAscii(path[i])) return false;
  }
  return true;
}

// Elevated: the system's own temporary directory, each directory of its
// path opened inside the one above and found to be no link and owned by
// the system. Unelevated: the user's, which only the user's own processes
// can change, and they are as strong as the installer.
bool OpenParent(const CheckLog& log, bool elevated, Held& held,
                std::u16string& why) {
  if (!elevated) {
    std::u16string temporary;
    if (!GetTemporaryDirectory(temporary)) {
      why = u"the temporary-files directory is unknown";
      return false;
    }
    HostHandle parent = 0;
    if (!OpenDirectory(0, temporary, true, parent)) {
      why = u"the temporary-files directory " + temporary +
            u" could not be opened";
      return false;
    }
    held.path.push_back(parent);
    return true;
  }
  std::u16string windows;
  if (!GetSystemWindowsDirectoryPath(windows)) {
    why = u"the Windows directory is unknown";
    return false;
  }
  // "X:\" and the names below it.
  if (windows.size() < 3 || windows[1] != u':' || windows[2] != u'\\') {
    why = u"the Windows directory " + windows + u" is not on a drive";
    return false;
  }
  std::vector<std::u16string> names;
  std::size_t start = 3;
  while (start < windows.size()) {
    std::size_t end = windows.find(u'\\', start);
    if (end == std::u16string::npos) end = windows.size();
    const std::u16string name = windows.substr(start, end - start);
    // Each name must be a directory of the one above, never a step back.
    if (name == u"." || name == u"..") {
      why = u"the Windows directory " + windows + u" is not a plain path";
      return false;
    }
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  // Reached from the volume the kernel's system root names, never from a
  // drive letter, which the caller's device map resolves; the path below
  // it must be the Windows directory's, name for name.
  HostHandle root = 0;
  std::u16string below;
  if (!OpenSystemVolumeRoot(root, below)) {
    why = u"the system root's volume could not be opened";
    return false;
  }
  held.path.push_back(root);
  std::u16string shown = windows.substr(0, 3);
  if (!SafeComponent(log, shown, 0, shown, root, why)) return false;
  if (!SameNames(below, names)) {
    why = u"the Windows directory " + windows + u" is not the system root's " +
          below;
    return false;
  }
  names.push_back(u"Temp");
  for (const std::u16string& name : names) {
    shown += (shown.back() == u'\\' ? u"" : u"\\") + name;
    const HostHandle above = held.path.back();
    HostHandle opened = 0;
    if (!OpenDirectory(above, name, false, opened)) {
      why = shown + u" could not be opened";
      return false;
    }
    held.path.push_back(opened);
    if (!SafeComponent(log, shown, above, name, opened, why)) return false;
  }
  return true;
}

bool MakePrivateDirectory(const CheckLog& log, Held& held, std::u16string& path,
                          std::u16string& why) {
  bool elevated = false;
  if (!TokenIsElevated(elevated)) {
    why = u"the token's elevation is unknown";
    return false;
  }
  if (!OpenParent(log, elevated, held, why)) return false;
  const std::u16string sddl = elevated ? kElevatedSddl : kUnelevatedSddl;
  for (int attempt = 0; attempt < kDirectoryAttempts; ++attempt) {
    std::u16string digits;
    if (!RandomHexDigits(digits)) {
      why = u"the system's random generator failed";
      return false;
    }
    switch (CreatePrivateDirectory(held.path.back(), kDirectoryPrefix + digits,
                                   sddl, held.directory)) {
      case CreateOutcome::kCreated:
        if (!FinalPathOf(held.directory, path)) {
          why = u"the private directory's path is unknown";
          return false;
        }
        if (log) log(u"private directory " + path + u" with " + sddl);
        return true;
      case CreateOutcome::kNameTaken:
        continue;
      case CreateOutcome::kFailed:
        break;
    }
    why = u"no private directory could be made";
    return false;
  }
  why = u"every private directory name tried was taken";
  return false;
}

// Starts the held copy suspended and puts it in a job that ends it when the
// check lets go, whatever else fails; it runs (resumed) only once the system
// says the process's image is that very file.
bool StartHeldCopy(const std::u16string& directory, Held& held,
                   std::u16string& why) {
  std::u16string program;
  if (!FinalPathOf(held.copy, program)) {
    why = u"the copy's path is unknown";
    return false;
  }
  // The system's own Windows directory, as the elevated path asks it, never
  // the installer's environment, which the user sets.
  std::u16string windows;
  if (!GetSystemWindowsDirectoryPath(windows)) {
    why = u"the Windows directory is unknown";
    return false;
  }
  const std::u16string environment = ChildEnvironment(windows, directory);
  if (!StartSuspended(program, environment, ChildWorkingDirectory(windows),
                      held.job, held.process, held.thread, held.in_job)) {
    why = u"the tool could not be started";
    return false;
  }
  held.may_run = true;
  if (!held.in_job && !AssignToJob(held.job, held.process)) {
    why = u"the tool could not be put in its job";
    return false;
  }
  held.in_job = true;
  std::u16string image;
  if (!GetProcessImageName(held.process, image)) {
    why = u"the started process's image is unknown";
    return false;
  }
  if (image != program) {
    why = u"the started process's image is " + image + u", not the copy";
    return false;
  }
  if (!ResumeMainThread(held.thread)) {
    why = u"the tool could not be resumed";
    return false;
  }
  return true;
}

// The list of the exact processes behind NAMES, read as the report is read:
// through a handle the check holds, by its grammar, and only if it names
// every one of NAMES and nothing else, each process once. Anything else
// means the directory holds what the tool did not write.
bool ReadFoundProcesses(Held& held, const std::vector<std::u16string>& names,
                        std::vector<FoundProcess>& processes,
                        std::u16string& why) {
  // Through the handle held since before the tool ran, as the report.
  std::string bytes;
  std::vector<FoundProcessLine> lines;
  const bool read = ReadHeldFile(held.found_processes, kLargestReport, bytes) ==
                    ReadOutcome::kRead;
  if (read && bytes == kUnwrittenReport) {
    why = u"the tool wrote no list of the processes found";
    return false;
  }
  if (!read || !ParseFoundProcesses(bytes, lines)) {
    why = u"the list of the processes found is not in the tool's form";
    return false;
  }
  std::vector<std::u16string> listed;
  std::vector<std::uint32_t> ids;
  for (const FoundProcessLine& line : lines) {
    if (listed.empty() || listed.back() != line.image_name) {
      listed.push_back(line.image_name);
    }
    ids.push_back(line.process_id);
  }
  // The tool writes each name once; a reader does not rely on it.
  std::vector<std::u16string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::sort(ids.begin(), ids.end());
  if (listed != sorted ||
      std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    why = u"the list of the processes found does not match the report";
    return false;
  }
  processes.clear();
  for (FoundProcessLine& line : lines) {
    processes.push_back(
        {line.process_id, line.creation_time, std::move(line.image_name)});
  }
  return true;
}

CheckOutcome Check(const ToolBytesSource& tool, const CheckLog& log, Held& held,
                   std::vector<std::u16string>& names,
                   std::vector<FoundProcess>& processes, std::u16string& why) {
  NativeMachine machine = NativeMachine::kOther;
  if (!GetNativeMachine(machine)) {
    why = u"the system's architecture is unknown";
    return CheckOutcome::kUnknown;
  }
  // Only the x64 tool sees the modules of 64-bit processes. Elsewhere (ARM64)
  // neither build sees the system's own processes, and the tool passes over
  // what it cannot read: its empty list would not mean none.
  if (machine == NativeMachine::kOther) {
    why = u"Windows runs on neither x86 nor x64";
    return CheckOutcome::kUnknown;
  }
  const bool x64 = machine == NativeMachine::kX64;
  const ToolBuild build = x64 ? ToolBuild::kX64 : ToolBuild::kX86;
  std::string program;
  if (!tool || !tool(build, program) || program.empty()) {
    why = x64 ? u"the x64 tool's bytes could not be had"
              : u"the x86 tool's bytes could not be had";
    return CheckOutcome::kUnknown;
  }
  // First, so that its handle is the lowest of the check's: a killed
  // installer's handles are closed in ascending order, so the tool is ended
  // before the files it holds and the directory they are in are let go.
  if (!CreateKillOnCloseJob(held.job)) {
    why = u"no job could be made for the tool";
    return CheckOutcome::kUnknown;
  }
  std::u16string directory;
  if (!MakePrivateDirectory(log, held, directory, why)) {
    return CheckOutcome::kUnknown;
  }
  // A write that fails part way may leave part of a file.
  held.copy_written = true;
  if (!WriteNewFile(held.directory, kCopyName, program)) {
    why = u"the tool's copy could not be written";
    return CheckOutcome::kUnknown;
  }
  // Held from now until the tool has ended: nothing can change it before
  // or while it runs. What is held is what gets compared.
  if (OpenHeldFile(held.directory, kCopyName, held.copy) !=
      OpenOutcome::kOpened) {
    why = u"the tool's copy could not be held";
    return CheckOutcome::kUnknown;
  }
  // The directory's handle after every file's, as soon as there is one: a
  // killed installer's handles are closed in ascending order, and the
  // directory goes only once it is empty.
  if (!HoldAfter(held.copy, held.directory)) {
    why = u"the private directory could not be held after its copy";
    return CheckOutcome::kUnknown;
  }
  std::string copied;
  if (ReadHeldFile(held.copy, program.size(), copied) != ReadOutcome::kRead ||
      copied != program) {
    why = u"the held copy is not the tool";
    return CheckOutcome::kUnknown;
  }
  // The report's file is the check's own, made before the tool runs and
  // held for deletion on close: the tool writes into it in place, and
  // however the installer ends, nothing of the report stays.
  if (!CreateHeldFile(held.directory, kReportFileName, kUnwrittenReport,
                      held.report)) {
    why = u"the report's file could not be made";
    return CheckOutcome::kUnknown;
  }
  if (!HoldAfter(held.report, held.directory)) {
    why = u"the private directory could not be held after the report";
    return CheckOutcome::kUnknown;
  }
  // The list of the processes found, likewise.
  if (!CreateHeldFile(held.directory, kFoundProcessesFileName, kUnwrittenReport,
                      held.found_processes)) {
    why = u"the file of the list of the processes found could not be made";
    return CheckOutcome::kUnknown;
  }
  if (!HoldAfter(held.found_processes, held.directory)) {
    why = u"the private directory could not be held after the list";
    return CheckOutcome::kUnknown;
  }
  if (!StartHeldCopy(directory, held, why)) return CheckOutcome::kUnknown;

  const std::uint32_t limit = CheckTimeLimitMs();
  std::uint32_t exit_code = 0;
  switch (WaitForExit(held.process, limit, exit_code)) {
    case WaitOutcome::kExited:
      held.may_run = false;
      break;
    case WaitOutcome::kTimedOut:
      // In seconds, as the pages give the limit; it is whole seconds.
      why = u"the tool did not end within " + DecimalText(limit / 1000) +
            u" s and was ended";
      return CheckOutcome::kUnknown;
    case WaitOutcome::kFailed:
      why = u"the tool's end could not be awaited";
      return CheckOutcome::kUnknown;
  }
  if (exit_code != 0) {
    why = u"the tool exited with " + DecimalText(exit_code);
    return CheckOutcome::kUnknown;
  }
  // Read through the handle held since before the tool ran: no one could
  // rename or replace the file meanwhile.
  std::string bytes;
  switch (ReadHeldFile(held.report, kLargestReport, bytes)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kNotPlain:
      why = u"the report is not a plain file of one link";
      return CheckOutcome::kUnknown;
    case ReadOutcome::kTooLarge:
      why = u"the report is larger than any the tool writes";
      return CheckOutcome::kUnknown;
    case ReadOutcome::kFailed:
      why = u"the report could not be read";
      return CheckOutcome::kUnknown;
  }
  if (bytes == kUnwrittenReport) {
    why = u"the tool wrote no report";
    return CheckOutcome::kUnknown;
  }
  if (!ParseCollisionReport(bytes, names)) {
    why = u"the report is not in the tool's form";
    return CheckOutcome::kUnknown;
  }
  if (!ReadFoundProcesses(held, names, processes, why)) {
    names.clear();
    return CheckOutcome::kUnknown;
  }
  return names.empty() ? CheckOutcome::kNone : CheckOutcome::kFound;
}

}  // namespace

const char16_t* CheckOutcomeName(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::kNone:
      return u"none";
    case CheckOutcome::kFound:
      return u"found";
    case CheckOutcome::kUnknown:
      break;
  }
  return u"unknown";
}

CheckResult RunCheck(const ToolBytesSource& tool, const CheckLog& log) {
  CheckResult result;
  Held held;
  result.outcome =
      Check(tool, log, held, result.names, result.processes, result.why);
  CleanUp(log, held);
  if (result.outcome != CheckOutcome::kFound) {
    result.names.clear();
    result.processes.clear();
  }
  if (result.outcome != CheckOutcome::kUnknown) result.why.clear();
  if (result.outcome == CheckOutcome::kUnknown && log) {
    log(u"unknown: " + result.why);
  }
  return result;
}

}  // namespace setup_processes
