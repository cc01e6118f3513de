// The one check every installer kit runs: the tool's copy run the safe way,
// its report read back, everything it made removed. Kits only adapt it.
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

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::kUnknown;
  // The report's names in its order; empty unless the outcome is kFound.
  std::vector<std::u16string> names;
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

}  // namespace setup_processes
