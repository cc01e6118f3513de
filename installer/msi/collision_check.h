// The custom action's work: decide whether this run checks, run the one
// check with the tool from the package's Binary rows, and hand what it found
// to the installer as properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "action_host.h"

// Set, on every path: the names, joined by kNamesSeparator; empty unless
// "found".
inline constexpr char16_t kNamesProperty[] = u"COLLIDING_PROCESSES";
// No Windows file name holds '|', so the names cannot run into each other
// (';' may be part of a name).
inline constexpr char16_t kNamesSeparator = u'|';
// Set, on every path: "none", "found", "unknown", or "skipped" where the
// package leaves this kind of run out.
inline constexpr char16_t kOutcomeProperty[] = u"SETUP_PROCESSES_OUTCOME";
// Set: the kinds of run the action took this one for (see RunKinds), joined
// by '+'.
inline constexpr char16_t kRunKindProperty[] = u"SetupProcessesRunKind";
// Set, on every path: the names of the processes a close ended, joined by
// kNamesSeparator; empty unless the package asked for a close.
inline constexpr char16_t kClosedProperty[] = u"SETUP_PROCESSES_CLOSED";
// Set by the execute sequence's first action, on every path: where it handed
// the processes found to Windows Installer's own Restart Manager session
// (which closes them at InstallValidate and restarts them at the end), their
// names as kNamesProperty gives them; empty otherwise. The action after
// InstallValidate reads it.
inline constexpr char16_t kHandedProperty[] = u"SETUP_PROCESSES_HANDED";
// Windows Installer's key for its Restart Manager session, which it sets at
// initialization and clears in InstallValidate; none under Wine, with Restart
// Manager disabled, or before Windows Installer 4.0.
inline constexpr char16_t kSessionKeyProperty[] =
    u"MsiRestartManagerSessionKey";
// Set: the Binary row of the tool that ran, for the log.
inline constexpr char16_t kToolRowProperty[] = u"SetupProcessesTool";

// The package's policy, read from its own Property table only, so that no
// command line changes it. Values are matched without regard to case or
// surrounding spaces.
// Outcomes ("found", "unknown"), separated by ';', that fail the run even
// where it would go on.
inline constexpr char16_t kFailOnSetting[] = u"SetupProcessesFailOn";
// "yes": a run goes on while names were found. Anything else: it stops.
inline constexpr char16_t kAllowRunningSetting[] =
    u"SetupProcessesAllowRunning";
// "yes": a run goes on when the check could not tell. Anything else: it
// stops, since a module in use is as likely then as when names were found.
inline constexpr char16_t kAllowUnknownSetting[] =
    u"SetupProcessesAllowUnknown";
// "yes": where names were found, close those processes (gracefully, never by
// force), check again, and go on from that second answer.
inline constexpr char16_t kCloseSetting[] = u"SetupProcessesClose";
// Kinds of run, separated by ';', that do not check (outcome "skipped").
inline constexpr char16_t kSkipSetting[] = u"SetupProcessesSkip";

// The sentences a person is shown, each a property the package's Property
// table holds (the include's rows, which a transform translates) and the
// installer formats: [1] stands for the names, joined by ", ", or for why
// the check could not tell. Each ends by saying what Retry and Cancel do.
inline constexpr char16_t kFoundTextProperty[] = u"SetupProcessesFoundText";
inline constexpr char16_t kFoundTextDefault[] =
    u"These programs are using Vellicor.dll: [1]. Close them, then choose "
    u"Retry; or choose Cancel to stop.";
inline constexpr char16_t kUnknownTextProperty[] = u"SetupProcessesUnknownText";
inline constexpr char16_t kUnknownTextDefault[] =
    u"Setup could not tell whether programs are using Vellicor.dll. Its log "
    u"says why, in the line \"setup-processes: unknown: [1]\". Choose Retry "
    u"to check again; or Cancel to stop.";

inline constexpr char16_t kToolRow32[] = u"SetupProcessesTool32";
inline constexpr char16_t kToolRow64[] = u"SetupProcessesTool64";

inline constexpr std::uint32_t kActionSucceeded = 0;  // ERROR_SUCCESS
inline constexpr std::uint32_t kActionFailedInstall =
    1603;  // ERROR_INSTALL_FAILURE

// Where in the run the action is: each is a CustomAction row of its own.
enum class ActionStep {
  // The execute sequence's check before InstallValidate (also every quiet
  // run's only one before it).
  kExecute,
  // The UI sequence's, in the client: it closes nothing, since what closed
  // there could be restarted by no one; the execute sequence closes.
  kUi,
  // After InstallValidate: where the processes were handed over, a fresh
  // check decides the run; otherwise it does nothing.
  kAfterInstallValidate,
};

// Sets the properties above whatever happens; where the run stops and has a
// user interface, asks Retry or Cancel, and on Retry checks again in full.
// Gives kActionFailedInstall when
// names were found and the package does not allow running, when the check
// could not tell and the package does not allow that, or when the outcome is
// one the package's fail-on setting lists. Names left to Windows Installer's
// closing (or, in the UI sequence, to the execute sequence's) fail nothing
// yet: the check after them decides.
std::uint32_t RunCollisionCheck(SessionHandle session,
                                ActionStep step = ActionStep::kExecute);

// Helpers the tests state the rules against.

// The kinds of run the installer's own evaluation of the session shows:
// "install", "upgrade" (the new product of a major upgrade: a product the
// installer has registered under an Upgrade row's code is in that row's
// action property, which RemoveExistingProducts acts on), "repair"
// (REINSTALL, which a minor upgrade sets too), "patch" (PATCH; with
// REINSTALL, a repair too), "uninstall"
// (REMOVE~="ALL") or "change" (any other run of an installed product). A run
// with the signs of several kinds is all of them; "unknown" where the
// installer could not say, which no policy skips.
std::vector<std::u16string> RunKinds(SessionHandle session);

// Whether WORD is one of LIST's ';'-separated items, without regard to ASCII
// case or the spaces and tabs around each.
bool ListedIn(const std::u16string& list, const std::u16string& word);

// The names as COLLIDING_PROCESSES holds them.
std::u16string JoinNames(const std::vector<std::u16string>& names);
