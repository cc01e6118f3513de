// The custom action's work: run the package's copy of the tool and hand what
// it found to the installer as properties.
#pragma once

#include <cstdint>
#include <string>

#include "action_host.h"

// Read: which Binary row holds the tool for this Windows. Private (mixed
// case), so that no command line can point the action at another row.
inline constexpr char16_t kToolRowProperty[] = u"SetupProcessesTool";
// Read: outcomes ("found", "unknown"), separated by ';', on which the action
// itself fails the install; by default it never does.
inline constexpr char16_t kFailOnProperty[] = u"SETUP_PROCESSES_FAIL_ON";
// Set: the names, joined by ';'; empty unless the outcome is "found".
inline constexpr char16_t kNamesProperty[] = u"COLLIDING_PROCESSES";
// Set: "none", "found" or "unknown".
inline constexpr char16_t kOutcomeProperty[] = u"SETUP_PROCESSES_OUTCOME";

inline constexpr std::uint32_t kActionSucceeded = 0;  // ERROR_SUCCESS
inline constexpr std::uint32_t kActionFailedInstall =
    1603;  // ERROR_INSTALL_FAILURE

// Sets both properties whatever happens; gives kActionFailedInstall only when
// the outcome is one the package listed in SETUP_PROCESSES_FAIL_ON.
std::uint32_t RunCollisionCheck(SessionHandle session);
