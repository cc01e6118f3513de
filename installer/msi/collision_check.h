// The custom action's work: decide whether this run checks, run the package's
// copy of the tool in a directory of its own, and hand what it found to the
// installer as properties.
#pragma once

#include <cstdint>
#include <string>

#include "action_host.h"

// Set, on every path: the names, joined by ';'; empty unless "found".
inline constexpr char16_t kNamesProperty[] = u"COLLIDING_PROCESSES";
// Set, on every path: "none", "found", "unknown", or "skipped" where the
// package leaves this kind of run out.
inline constexpr char16_t kOutcomeProperty[] = u"SETUP_PROCESSES_OUTCOME";
// Set: the kind of run the action took this one for (see RunKindName).
inline constexpr char16_t kRunKindProperty[] = u"SetupProcessesRunKind";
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
// Kinds of run, separated by ';', that do not check (outcome "skipped").
inline constexpr char16_t kSkipSetting[] = u"SetupProcessesSkip";

inline constexpr char16_t kToolRow32[] = u"SetupProcessesTool32";
inline constexpr char16_t kToolRow64[] = u"SetupProcessesTool64";

// The tool takes well under a second; one that hangs must not hang the
// installer with it.
inline constexpr std::uint32_t kToolTimeoutMs = 120 * 1000;

inline constexpr std::uint32_t kActionSucceeded = 0;  // ERROR_SUCCESS
inline constexpr std::uint32_t kActionFailedInstall =
    1603;  // ERROR_INSTALL_FAILURE

// Sets the properties above whatever happens; gives kActionFailedInstall when
// names were found and the package does not allow running, or when the
// outcome is one the package's fail-on setting lists.
std::uint32_t RunCollisionCheck(SessionHandle session);

// Helpers the tests state the rules against.

// What the session's properties say this run is: "install", "upgrade" (the
// new product of a major upgrade), "repair" (REINSTALL, which a minor upgrade
// sets too), "patch", "uninstall" (REMOVE=ALL) or "change" (any other run of
// an installed product).
std::u16string RunKindName(SessionHandle session);

// Whether WORD is one of LIST's ';'-separated items, without regard to ASCII
// case or the spaces and tabs around each.
bool ListedIn(const std::u16string& list, const std::u16string& word);
