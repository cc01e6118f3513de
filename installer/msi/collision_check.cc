// The check's sequence; every way it can go wrong ends in "unknown".
#include "collision_check.h"

#include <vector>

#include "report_names.h"

namespace {

enum class Outcome { kNone, kFound, kUnknown };

const char16_t* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNone:
      return u"none";
    case Outcome::kFound:
      return u"found";
    case Outcome::kUnknown:
      break;
  }
  return u"unknown";
}

std::u16string DecimalText(std::uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

void Log(SessionHandle session, const std::u16string& text) {
  LogToSession(session, u"setup-processes: " + text);
}

// The report is deleted before the tool runs, so whatever is read afterwards
// can only be this run's: a report that stays would pass stale names off as
// fresh ones.
Outcome CheckWithTool(SessionHandle session, std::vector<std::u16string>& names,
                      std::u16string& why) {
  const std::u16string row = GetSessionProperty(session, kToolRowProperty);
  if (row.empty()) {
    why = u"SetupProcessesTool names no Binary row";
    return Outcome::kUnknown;
  }
  std::u16string report;
  if (!GetReportPath(report)) {
    why = u"the temporary-files directory is unknown";
    return Outcome::kUnknown;
  }
  if (!RemoveFileIfPresent(report)) {
    why = u"an earlier report could not be removed: " + report;
    return Outcome::kUnknown;
  }
  std::string program;
  if (!ReadBinaryRow(session, row, program) || program.empty()) {
    why = u"the Binary row " + row + u" could not be read";
    return Outcome::kUnknown;
  }
  std::u16string copy;
  if (!WriteTemporaryProgram(program, copy)) {
    why = u"the tool could not be written to the temporary-files directory";
    return Outcome::kUnknown;
  }
  std::uint32_t exit_code = 0;
  const bool ran = RunHidden(copy, exit_code);
  if (!RemoveFileIfPresent(copy)) {
    Log(session, u"the tool's temporary copy could not be removed: " + copy);
  }
  if (!ran) {
    why = u"the tool could not be run, or did not end in time";
    return Outcome::kUnknown;
  }
  if (exit_code != 0) {
    why = u"the tool exited with " + DecimalText(exit_code);
    return Outcome::kUnknown;
  }
  std::string bytes;
  if (!ReadWholeFile(report, bytes)) {
    why = u"the tool wrote no report at " + report;
    return Outcome::kUnknown;
  }
  if (!ParseReportNames(bytes, names)) {
    why = u"the report is not in the tool's form";
    return Outcome::kUnknown;
  }
  return names.empty() ? Outcome::kNone : Outcome::kFound;
}

bool ListedIn(const std::u16string& list, const std::u16string& word) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(u';', start);
    if (end == std::u16string::npos) end = list.size();
    if (list.compare(start, end - start, word) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::uint32_t RunCollisionCheck(SessionHandle session) {
  std::vector<std::u16string> names;
  std::u16string why;
  const Outcome outcome = CheckWithTool(session, names, why);
  if (outcome == Outcome::kUnknown) names.clear();
  const std::u16string joined = JoinNames(names);
  const std::u16string outcome_name = OutcomeName(outcome);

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
  }
  // Names the package cannot read leave it knowing nothing.
  std::u16string effective = outcome_name;
  if (!SetSessionProperty(session, kNamesProperty, joined)) {
    Log(session, u"the installer refused COLLIDING_PROCESSES");
    effective = OutcomeName(Outcome::kUnknown);
  }
  if (!SetSessionProperty(session, kOutcomeProperty, effective)) {
    Log(session, u"the installer refused SETUP_PROCESSES_OUTCOME");
    effective = OutcomeName(Outcome::kUnknown);
  }
  if (effective != OutcomeName(Outcome::kNone) &&
      ListedIn(GetSessionProperty(session, kFailOnProperty), effective)) {
    Log(session, u"SETUP_PROCESSES_FAIL_ON lists " + effective +
                     u": failing the install");
    return kActionFailedInstall;
  }
  return kActionSucceeded;
}
