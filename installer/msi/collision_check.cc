// The MSI kit's adapter over the one check: which runs check, the tool from
// the package's Binary rows, the answer in properties, the package's policy.
#include "collision_check.h"

#include <vector>

#include "check.h"
#include "recognised_name.h"
#include "shown_name.h"

namespace {

enum class Outcome { kNone, kFound, kUnknown, kSkipped };

Outcome FromCheck(setup_processes::CheckOutcome outcome) {
  switch (outcome) {
    case setup_processes::CheckOutcome::kNone:
      return Outcome::kNone;
    case setup_processes::CheckOutcome::kFound:
      return Outcome::kFound;
    case setup_processes::CheckOutcome::kUnknown:
      break;
  }
  return Outcome::kUnknown;
}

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

constexpr char16_t kTrueValue[] = u"yes";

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

// The package's sentence NAME from the session (the include's Property
// rows, or a transform's translation of them), or the English one when a
// package has none.
std::u16string MessageText(SessionHandle session, const char16_t* name) {
  const std::u16string text = GetSessionProperty(session, name);
  if (!text.empty()) return text;
  return std::u16string(name) == kFoundTextProperty ? kFoundTextDefault
                                                    : kUnknownTextDefault;
}

// The names as kNamesSeparator joined them.
std::vector<std::u16string> SplitNames(const std::u16string& joined) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  while (start < joined.size()) {
    std::size_t end = joined.find(kNamesSeparator, start);
    if (end == std::u16string::npos) end = joined.size();
    if (end > start) names.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool Contains(const std::vector<std::u16string>& names,
              const std::u16string& name) {
  for (const std::u16string& listed : names) {
    if (listed == name) return true;
  }
  return false;
}

// Windows Installer's own Restart Manager session, where it has one, takes
// what was found: it closes those processes at InstallValidate with its own
// files in use and restarts them at the install's end, which no session of
// the action's could (a custom action's process does not last until then).
// True when every process found is registered there and the action after
// InstallValidate will know it; otherwise the action closes them itself.
bool HandOver(SessionHandle session, const setup_processes::CheckResult& found,
              const setup_processes::CheckLog& log) {
  const std::u16string key = GetSessionProperty(session, kSessionKeyProperty);
  if (key.empty()) {
    Log(session,
        u"the installer has no Restart Manager session to hand "
        u"over to");
    return false;
  }
  if (!setup_processes::HandFoundToInstallerSession(found, key, log)) {
    Log(session, u"the hand-over to the installer's session failed");
    return false;
  }
  const std::u16string names = JoinNames(found.names);
  if (!SetSessionProperty(session, kHandedProperty, names)) {
    Log(session, u"the installer refused SETUP_PROCESSES_HANDED");
    return false;
  }
  Log(session,
      u"handed to the installer's own closing, which restarts them "
      u"at the end: " +
          names);
  return true;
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
  if (Holds(session, kFeatureRequestCondition, kinds))
    AddKind(kinds, u"change");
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

std::uint32_t RunCollisionCheck(SessionHandle session, ActionStep step) {
  const bool after_validate = step == ActionStep::kAfterInstallValidate;
  std::u16string handed;
  if (after_validate) {
    handed = GetSessionProperty(session, kHandedProperty);
    // The first action's answer stands: it closed, or needed no closing.
    if (handed.empty()) return kActionSucceeded;
  }
  const std::vector<std::u16string> kinds = RunKinds(session);
  const std::u16string kind = JoinedKinds(kinds);
  SetSessionProperty(session, kRunKindProperty, kind);
  // Set again once the tool is picked; until then no one's value stands.
  SetSessionProperty(session, kToolRowProperty, u"");
  SetSessionProperty(session, kClosedProperty, u"");
  if (!after_validate) SetSessionProperty(session, kHandedProperty, u"");
  std::u16string fail_on, allow_running, allow_unknown, skip, close;
  const bool policy_read =
      ReadPackageProperty(session, kFailOnSetting, fail_on) &&
      ReadPackageProperty(session, kAllowRunningSetting, allow_running) &&
      ReadPackageProperty(session, kAllowUnknownSetting, allow_unknown) &&
      ReadPackageProperty(session, kSkipSetting, skip) &&
      ReadPackageProperty(session, kCloseSetting, close);
  if (!policy_read) {
    // Without the package's policy the run cannot be allowed to go on.
    fail_on = u"found;unknown";
    allow_running.clear();
    allow_unknown.clear();
    skip.clear();
    close.clear();
  }

  // A person who chose Retry gets a fresh check, in full; a run without a
  // user interface is never asked and ends as the policy says.
  for (;;) {
    std::vector<std::u16string> names;
    std::u16string why;
    setup_processes::CheckResult found;
    Outcome outcome = Outcome::kSkipped;
    // Names whose closing a later step does, so that this one fails nothing.
    bool left_to_later = false;
    if (!after_validate && SkippedByPolicy(kinds, skip)) {
      Log(session, u"a run of kind " + kind + u": not checked, as " +
                       kSkipSetting + u" says");
    } else {
      Log(session,
          u"a run of kind " + kind +
              (after_validate ? u": checking again after the installer's "
                                u"closing of " +
                                    handed
                              : std::u16string(u": checking")));
      const setup_processes::ToolBytesSource tool =
          [session](setup_processes::ToolBuild build, std::string& bytes) {
            const std::u16string row = build == setup_processes::ToolBuild::kX64
                                           ? kToolRow64
                                           : kToolRow32;
            SetSessionProperty(session, kToolRowProperty, row);
            return ReadBinaryRow(session, row, bytes);
          };
      // The check logs what it made and why it gave unknown.
      const setup_processes::CheckLog log =
          [session](const std::u16string& line) { Log(session, line); };
      setup_processes::CheckResult result =
          setup_processes::RunCheck(tool, log);
      if (after_validate) {
        // What was handed and is no longer found is what the installer
        // closed; a check that could not tell shows nothing closed.
        if (result.outcome != setup_processes::CheckOutcome::kUnknown) {
          std::vector<std::u16string> closed;
          for (const std::u16string& name : SplitNames(handed)) {
            if (!Contains(result.names, name)) closed.push_back(name);
          }
          SetSessionProperty(session, kClosedProperty, JoinNames(closed));
        }
      } else if (result.outcome == setup_processes::CheckOutcome::kFound &&
                 Normalized(close) == kTrueValue) {
        if (step == ActionStep::kUi) {
          // Closed here, in the client, they could be restarted by no one:
          // the execute sequence's check hands them over or closes them.
          Log(session, std::u16string(kCloseSetting) +
                           u" is yes: the execute sequence closes what was "
                           u"found: " +
                           JoinNames(result.names));
          left_to_later = true;
        } else {
          left_to_later = HandOver(session, result, log);
        }
        if (!left_to_later) {
          Log(session, std::u16string(kCloseSetting) +
                           u" is yes: closing what was found: " +
                           JoinNames(result.names));
          // Nothing is ended by force: the action asks no one that.
          setup_processes::CloseResult closed =
              setup_processes::CloseFoundAndCheckAgain(
                  result, setup_processes::CloseRequest(), tool, log);
          // The session's process may not last until the install's end, so
          // nothing it closed can be restarted then: the session ends here.
          if (closed.restart_manager_closed) {
            Log(session, u"what Restart Manager closed is not restarted");
          }
          setup_processes::EndRestartSession(closed.restart);
          SetSessionProperty(session, kClosedProperty,
                             JoinNames(closed.closed));
          result = std::move(closed.after);
        }
      }
      outcome = FromCheck(result.outcome);
      // Kept for the message, which names exactly these processes.
      found = result;
      names = std::move(result.names);
      why = std::move(result.why);
    }
    if (outcome != Outcome::kFound) names.clear();
    const std::u16string joined = JoinNames(names);

    // Names the package cannot read leave it knowing nothing.
    if (!SetSessionProperty(session, kNamesProperty, joined)) {
      outcome = Outcome::kUnknown;
      why = u"the installer refused COLLIDING_PROCESSES";
      Log(session, u"unknown: " + why);
    }
    if (!SetSessionProperty(session, kOutcomeProperty, OutcomeName(outcome))) {
      outcome = Outcome::kUnknown;
      why = u"the installer refused SETUP_PROCESSES_OUTCOME";
      Log(session, u"unknown: " + why);
    }
    switch (outcome) {
      case Outcome::kNone:
        Log(session, u"no process holds the module");
        break;
      case Outcome::kFound: {
        // A log is read by a person too: the names as shown, joined alike.
        std::u16string shown;
        for (const std::u16string& name : names) {
          shown +=
              (shown.empty() ? u"" : u"|") + setup_processes::ShownName(name);
        }
        Log(session, u"processes holding the module: " + shown);
        break;
      }
      case Outcome::kUnknown:
      case Outcome::kSkipped:
        break;
    }
    if (!policy_read) {
      Log(session, u"the package's Property table could not be read: failing");
      return kActionFailedInstall;
    }
    if (left_to_later && outcome == Outcome::kFound) return kActionSucceeded;
    if (outcome == Outcome::kFound && Normalized(allow_running) != kTrueValue) {
      // For a person, not a parser: a comma and a space between the names,
      // each shown so that none can disguise itself as another, with the
      // titles of its windows that a person knows it by.
      std::u16string listed;
      for (const std::u16string& name : names) {
        listed += (listed.empty() ? u"" : u", ") +
                  setup_processes::RecognisedName(found, name);
      }
      if (AskRetryOrCancel(session, MessageText(session, kFoundTextProperty),
                           listed) == UserAnswer::kRetry) {
        Log(session, u"the person chose Retry: checking again");
        continue;
      }
      Log(session,
          u"names were found and the package does not allow running: "
          u"failing the " +
              kind);
      return kActionFailedInstall;
    }
    if (outcome == Outcome::kUnknown &&
        Normalized(allow_unknown) != kTrueValue) {
      if (AskRetryOrCancel(session, MessageText(session, kUnknownTextProperty),
                           setup_processes::ShownName(why)) ==
          UserAnswer::kRetry) {
        Log(session, u"the person chose Retry: checking again");
        continue;
      }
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
}
