// The check's sequence; every way it can go wrong ends in "unknown", and
// whatever it made is removed however it ends.
#include "collision_check.h"

#include <vector>

#include "driver/report_format.h"

namespace {

enum class Outcome { kNone, kFound, kUnknown, kSkipped };

const char16_t* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNone:
      return u"none";
    case Outcome::kFound:
      return u"found";
    case Outcome::kSkipped:
      return u"skipped";
    case Outcome::kUnknown:
      break;
  }
  return u"unknown";
}

// The installer's own token may write the directory; when it is elevated,
// the user's unelevated processes (Administrators for deny only) may not.
constexpr char16_t kElevatedSddl[] = u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr char16_t kUnelevatedSddl[] =
    u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";
constexpr char16_t kDirectoryPrefix[] = u"sp-";
constexpr char16_t kCopyName[] = u"setup-processes.exe";
// A name taken this often is someone guessing the generator: give up.
constexpr int kDirectoryAttempts = 4;
// An ended process's image may stay mapped for a moment.
constexpr int kRemoveAttempts = 50;
constexpr std::uint32_t kRemovePauseMs = 100;
// How long a process ended by its job may take to be gone.
constexpr std::uint32_t kEndedWaitMs = 10 * 1000;
constexpr char16_t kTrueValue[] = u"yes";

std::u16string DecimalText(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

void Log(SessionHandle session, const std::u16string& text) {
  LogToSession(session, u"setup-processes: " + text);
}

char16_t AsciiLower(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// VALUE without the spaces and tabs around it, in ASCII lower case.
std::u16string Normalized(const std::u16string& value) {
  std::size_t begin = 0, end = value.size();
  while (begin < end && IsBlank(value[begin])) ++begin;
  while (end > begin && IsBlank(value[end - 1])) --end;
  std::u16string result;
  for (std::size_t i = begin; i < end; ++i) {
    result.push_back(AsciiLower(value[i]));
  }
  return result;
}

// Everything one check opened and made; CleanUp undoes it in order.
struct PrivateRun {
  std::u16string directory;
  std::u16string copy;
  std::u16string report;
  HostHandle held_directory = 0;
  HostHandle held_copy = 0;
  HostHandle job = 0;
  HostHandle process = 0;
};

// Tries again while ATTEMPT fails, kRemoveAttempts times in all.
template <typename Attempt>
bool RetriedWhileFailing(Attempt attempt) {
  bool done = attempt();
  for (int i = 1; !done && i < kRemoveAttempts; ++i) {
    PauseMilliseconds(kRemovePauseMs);
    done = attempt();
  }
  return done;
}

void CloseAndForget(HostHandle& handle) {
  if (handle != 0) CloseHostHandle(handle);
  handle = 0;
}

// The report, the copy, the directory, the handles; the job last, so that a
// tool still running is ended with it whatever else failed.
void CleanUp(SessionHandle session, PrivateRun& run) {
  // The copy goes through the handle that holds it, so no one can change
  // it between letting go and removing it; by name only if that fails.
  if (run.held_copy != 0) {
    RetriedWhileFailing([&] { return DeleteHeldFile(run.held_copy); });
    CloseAndForget(run.held_copy);
  }
  if (!run.report.empty() && !RemoveFileIfPresent(run.report)) {
    Log(session, u"the report could not be removed: " + run.report);
  }
  if (!run.copy.empty()) {
    if (!RetriedWhileFailing([&] { return RemoveFileIfPresent(run.copy); })) {
      Log(session, u"the tool's copy could not be removed");
    }
  }
  CloseAndForget(run.held_directory);
  if (!run.directory.empty()) {
    if (!RetriedWhileFailing(
            [&] { return RemoveDirectoryIfPresent(run.directory); })) {
      Log(session,
          u"the private directory could not be removed: " + run.directory);
    }
  }
  CloseAndForget(run.process);
  CloseAndForget(run.job);
}

Outcome MakePrivateDirectory(SessionHandle session, PrivateRun& run,
                             std::u16string& why) {
  bool elevated = false;
  if (!TokenIsElevated(elevated)) {
    why = u"the token's elevation is unknown";
    return Outcome::kUnknown;
  }
  const std::u16string sddl = elevated ? kElevatedSddl : kUnelevatedSddl;
  std::u16string temporary;
  if (!GetTemporaryDirectory(temporary)) {
    why = u"the temporary-files directory is unknown";
    return Outcome::kUnknown;
  }
  for (int attempt = 0; attempt < kDirectoryAttempts; ++attempt) {
    std::u16string digits;
    if (!RandomHexDigits(digits)) {
      why = u"the system's random generator failed";
      return Outcome::kUnknown;
    }
    const std::u16string path = temporary + kDirectoryPrefix + digits;
    switch (CreatePrivateDirectory(path, sddl, run.held_directory)) {
      case DirectoryOutcome::kCreated:
        run.directory = path;
        Log(session, u"private directory " + path + u" with " + sddl);
        return Outcome::kNone;
      case DirectoryOutcome::kNameTaken:
        continue;
      case DirectoryOutcome::kFailed:
        break;
    }
    why = u"no private directory could be made in " + temporary;
    return Outcome::kUnknown;
  }
  why = u"every private directory name tried was taken";
  return Outcome::kUnknown;
}

// The tool runs from a copy only this run can change, writes its report
// where only this run can, and is read back from there.
Outcome CheckWithTool(SessionHandle session, PrivateRun& run,
                      std::vector<std::u16string>& names, std::u16string& why) {
  bool x64 = false;
  if (!NativeMachineIsX64(x64)) {
    why = u"the system's architecture is unknown";
    return Outcome::kUnknown;
  }
  // Only the x64 tool sees the modules of 64-bit processes.
  const std::u16string row = x64 ? kToolRow64 : kToolRow32;
  SetSessionProperty(session, kToolRowProperty, row);
  std::string program;
  if (!ReadBinaryRow(session, row, program) || program.empty()) {
    why = u"the Binary row " + row + u" could not be read";
    return Outcome::kUnknown;
  }
  if (MakePrivateDirectory(session, run, why) == Outcome::kUnknown) {
    return Outcome::kUnknown;
  }
  run.copy = run.directory + u"\\" + kCopyName;
  if (!WriteHeldCopy(run.copy, program, run.held_copy)) {
    why = u"the tool's copy could not be written and held unchanged";
    return Outcome::kUnknown;
  }
  run.report = run.directory + u"\\" + setup_processes::kReportFileName;
  // The copy stays held until the tool has ended, not only until it has
  // started: nothing can be written into it while it runs either.
  if (!StartInJob(run.copy, run.directory, run.job, run.process)) {
    why = u"the tool could not be started";
    return Outcome::kUnknown;
  }
  std::uint32_t exit_code = 0;
  switch (WaitForExit(run.process, kToolTimeoutMs, exit_code)) {
    case WaitOutcome::kExited:
      break;
    case WaitOutcome::kTimedOut:
      EndJob(run.job);
      WaitForExit(run.process, kEndedWaitMs, exit_code);
      why = u"the tool did not end within " +
            DecimalText(kToolTimeoutMs / 1000) + u" s and was ended";
      return Outcome::kUnknown;
    case WaitOutcome::kFailed:
      EndJob(run.job);
      why = u"the tool's end could not be awaited";
      return Outcome::kUnknown;
  }
  if (exit_code != 0) {
    why = u"the tool exited with " + DecimalText(exit_code);
    return Outcome::kUnknown;
  }
  std::string bytes;
  switch (ReadPlainFile(run.report, bytes)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kMissing:
      why = u"the tool wrote no report";
      return Outcome::kUnknown;
    case ReadOutcome::kNotPlain:
      why = u"the report is not a plain file of one link";
      return Outcome::kUnknown;
    case ReadOutcome::kFailed:
      why = u"the report could not be read";
      return Outcome::kUnknown;
  }
  if (!setup_processes::ParseCollisionReport(bytes, names)) {
    why = u"the report is not in the tool's form";
    return Outcome::kUnknown;
  }
  return names.empty() ? Outcome::kNone : Outcome::kFound;
}

// The installer's own conditions for each sign of a kind of run, never a
// reading of a property's text of our own: what the installer acts on is
// what it evaluates.
constexpr char16_t kInstalledCondition[] = u"Installed";
constexpr char16_t kRemoveAllCondition[] = u"REMOVE~=\"ALL\"";
constexpr char16_t kRemoveCondition[] = u"REMOVE";
// Any other request of features, components or files: with REMOVE=ALL the
// run is no plain uninstall (ADDSOURCE and the later ones are applied after
// REMOVE).
constexpr char16_t kFeatureRequestCondition[] =
    u"ADDLOCAL OR ADDSOURCE OR ADDDEFAULT OR ADVERTISE OR COMPADDLOCAL OR "
    u"COMPADDSOURCE OR COMPADDDEFAULT OR FILEADDLOCAL OR FILEADDSOURCE OR "
    u"FILEADDDEFAULT";
constexpr char16_t kReinstallCondition[] = u"REINSTALL";
constexpr char16_t kPatchCondition[] = u"PATCH";
// msidbUpgradeAttributesOnlyDetect: RemoveExistingProducts leaves the row's
// products alone.
constexpr std::uint32_t kOnlyDetect = 2;
constexpr char16_t kUnknownKind[] = u"unknown";

void AddKind(std::vector<std::u16string>& kinds, const std::u16string& kind) {
  for (const std::u16string& known : kinds) {
    if (known == kind) return;
  }
  kinds.push_back(kind);
}

// Whether the run removes a product the installer has registered as related:
// FindRelatedProducts put its code in a row's action property (or the
// command line did, and RemoveExistingProducts acts on it all the same). A
// code of no registered product changes nothing, so it makes no upgrade.
ConditionResult RemovesRelatedProduct(SessionHandle session) {
  std::vector<UpgradeRow> rows;
  if (!ReadUpgradeRows(session, rows)) return ConditionResult::kError;
  bool doubt = false;
  for (const UpgradeRow& row : rows) {
    if ((row.attributes & kOnlyDetect) != 0 || row.action_property.empty()) {
      continue;
    }
    std::vector<std::u16string> products;
    if (!ListRelatedProducts(row.upgrade_code, products)) {
      doubt = true;
      continue;
    }
    for (const std::u16string& product : products) {
      switch (EvaluateSessionCondition(
          session, row.action_property + u" >< \"" + product + u"\"")) {
        case ConditionResult::kTrue:
          return ConditionResult::kTrue;
        case ConditionResult::kFalse:
          break;
        case ConditionResult::kError:
          doubt = true;
          break;
      }
    }
  }
  return doubt ? ConditionResult::kError : ConditionResult::kFalse;
}

// The session's call for CONDITION, where an error adds the kind "unknown".
bool Holds(SessionHandle session, const char16_t* condition,
           std::vector<std::u16string>& kinds) {
  switch (EvaluateSessionCondition(session, condition)) {
    case ConditionResult::kTrue:
      return true;
    case ConditionResult::kFalse:
      return false;
    case ConditionResult::kError:
      break;
  }
  AddKind(kinds, kUnknownKind);
  return false;
}

std::u16string JoinedKinds(const std::vector<std::u16string>& kinds) {
  std::u16string joined;
  for (const std::u16string& kind : kinds) {
    if (!joined.empty()) joined.push_back(u'+');
    joined += kind;
  }
  return joined;
}

// A run is left out only when every kind it shows is, and never when the
// installer could not say what it is.
bool SkippedByPolicy(const std::vector<std::u16string>& kinds,
                     const std::u16string& skip) {
  for (const std::u16string& kind : kinds) {
    if (kind == kUnknownKind || !ListedIn(skip, kind)) return false;
  }
  return !kinds.empty();
}

}  // namespace

bool ListedIn(const std::u16string& list, const std::u16string& word) {
  const std::u16string wanted = Normalized(word);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(u';', start);
    if (end == std::u16string::npos) end = list.size();
    if (Normalized(list.substr(start, end - start)) == wanted) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::u16string> RunKinds(SessionHandle session) {
  std::vector<std::u16string> kinds;
  switch (EvaluateSessionCondition(session, kInstalledCondition)) {
    case ConditionResult::kTrue:
      break;
    case ConditionResult::kFalse:
      switch (RemovesRelatedProduct(session)) {
        case ConditionResult::kTrue:
          return {u"upgrade"};
        case ConditionResult::kFalse:
          return {u"install"};
        case ConditionResult::kError:
          return {u"install", u"upgrade"};
      }
      break;
    case ConditionResult::kError:
      return {kUnknownKind};
  }
  if (Holds(session, kRemoveAllCondition, kinds)) {
    AddKind(kinds, u"uninstall");
  } else if (Holds(session, kRemoveCondition, kinds)) {
    AddKind(kinds, u"change");
  }
  if (Holds(session, kFeatureRequestCondition, kinds)) AddKind(kinds, u"change");
  // Each on its own: a command line's PATCH naming no patch leaves a
  // REINSTALL run the repair it is (under Wine), so the two never stand in
  // for each other.
  if (Holds(session, kPatchCondition, kinds)) AddKind(kinds, u"patch");
  if (Holds(session, kReinstallCondition, kinds)) AddKind(kinds, u"repair");
  if (kinds.empty()) kinds.push_back(u"change");
  return kinds;
}

std::u16string JoinNames(const std::vector<std::u16string>& names) {
  std::u16string joined;
  for (const std::u16string& name : names) {
    if (!joined.empty()) joined.push_back(kNamesSeparator);
    joined += name;
  }
  return joined;
}

std::uint32_t RunCollisionCheck(SessionHandle session) {
  const std::vector<std::u16string> kinds = RunKinds(session);
  const std::u16string kind = JoinedKinds(kinds);
  SetSessionProperty(session, kRunKindProperty, kind);
  // Set again once the tool is picked; until then no one's value stands.
  SetSessionProperty(session, kToolRowProperty, u"");
  std::u16string fail_on, allow_running, allow_unknown, skip;
  const bool policy_read =
      ReadPackageProperty(session, kFailOnSetting, fail_on) &&
      ReadPackageProperty(session, kAllowRunningSetting, allow_running) &&
      ReadPackageProperty(session, kAllowUnknownSetting, allow_unknown) &&
      ReadPackageProperty(session, kSkipSetting, skip);
  if (!policy_read) {
    // Without the package's policy the run cannot be allowed to go on.
    fail_on = u"found;unknown";
    allow_running.clear();
    allow_unknown.clear();
    skip.clear();
  }

  std::vector<std::u16string> names;
  std::u16string why;
  Outcome outcome = Outcome::kSkipped;
  if (SkippedByPolicy(kinds, skip)) {
    Log(session, u"a run of kind " + kind + u": not checked, as " +
                     kSkipSetting + u" says");
  } else {
    Log(session, u"a run of kind " + kind + u": checking");
    PrivateRun run;
    outcome = CheckWithTool(session, run, names, why);
    CleanUp(session, run);
  }
  if (outcome != Outcome::kFound) names.clear();
  const std::u16string joined = JoinNames(names);

  // Names the package cannot read leave it knowing nothing.
  if (!SetSessionProperty(session, kNamesProperty, joined)) {
    outcome = Outcome::kUnknown;
    why = u"the installer refused COLLIDING_PROCESSES";
  }
  if (!SetSessionProperty(session, kOutcomeProperty, OutcomeName(outcome))) {
    outcome = Outcome::kUnknown;
    why = u"the installer refused SETUP_PROCESSES_OUTCOME";
  }
  switch (outcome) {
    case Outcome::kNone:
      Log(session, u"no process holds the module");
      break;
    case Outcome::kFound:
      Log(session, u"processes holding the module: " + joined);
      break;
    case Outcome::kUnknown:
      Log(session, u"unknown: " + why);
      break;
    case Outcome::kSkipped:
      break;
  }
  if (!policy_read) {
    Log(session, u"the package's Property table could not be read: failing");
    return kActionFailedInstall;
  }
  if (outcome == Outcome::kFound && Normalized(allow_running) != kTrueValue) {
    ShowErrorToUser(session,
                    u"Close these programs, then run this again: " + joined);
    Log(session,
        u"names were found and the package does not allow running: "
        u"failing the " +
            kind);
    return kActionFailedInstall;
  }
  if (outcome == Outcome::kUnknown && Normalized(allow_unknown) != kTrueValue) {
    ShowErrorToUser(session,
                    u"Setup could not tell whether programs are using "
                    u"Vellicor.dll, so it stops. Its log says why, in the "
                    u"line \"setup-processes: unknown: " +
                        why + u"\"");
    Log(session,
        u"the check could not tell and the package does not allow going on: "
        u"failing the " +
            kind);
    return kActionFailedInstall;
  }
  const std::u16string name = OutcomeName(outcome);
  if ((outcome == Outcome::kFound || outcome == Outcome::kUnknown) &&
      ListedIn(fail_on, name)) {
    Log(session, std::u16string(kFailOnSetting) + u" lists " + name +
                     u": failing the " + kind);
    return kActionFailedInstall;
  }
  return kActionSucceeded;
}
