// The Inno Setup kit's DLL: its one export, which CollidingProcesses.iss
// calls from Setup's script.
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "embedded_tools.h"
#include "hand_over.h"

namespace {

using setup_processes::InnoBuffer;

std::int32_t FindCollidingProcesses(InnoBuffer names, InnoBuffer log) {
  std::vector<std::u16string> lines;
  const setup_processes::CheckLog log_line =
      [&lines](const std::u16string& line) { lines.push_back(line); };
  // Which build ran, for Setup's log: the check picks it for this Windows.
  const setup_processes::ToolBytesSource tool =
      [&lines](setup_processes::ToolBuild build, std::string& bytes) {
        lines.push_back(build == setup_processes::ToolBuild::kX64
                            ? u"running the x64 build"
                            : u"running the 32-bit build");
        return setup_processes::ReadEmbeddedTool(build, bytes);
      };
  const setup_processes::CheckResult result =
      setup_processes::RunCheck(tool, log_line);
  std::u16string why;
  const std::int32_t outcome =
      setup_processes::HandOverNames(result, names, why);
  // The check logs its own unknown; this one is the hand-over's.
  if (result.outcome == setup_processes::CheckOutcome::kFound &&
      outcome == setup_processes::kInnoUnknown) {
    lines.push_back(u"unknown: " + why);
  }
  setup_processes::HandOverLog(lines, log);
  return outcome;
}

}  // namespace

// Outcome 0 none, 1 found, 2 unknown; the names, and the lines for Setup's
// log, each ended by a line feed, in the script's buffers of the capacities
// given (UTF-16 units). Undecorated (the link uses --kill-at), stdcall as
// Setup's "external" declarations call.
extern "C" __declspec(dllexport) std::int32_t __stdcall FindCollidingProcessesW(
    wchar_t* names, std::uint32_t names_capacity, std::uint32_t* names_length,
    wchar_t* log, std::uint32_t log_capacity, std::uint32_t* log_length) {
  if (names == nullptr || names_length == nullptr || log == nullptr ||
      log_length == nullptr) {
    return setup_processes::kInnoUnknown;
  }
  *names_length = 0;
  *log_length = 0;
  // Nothing unwinds into Setup, which is no C++ program: the DLL is built
  // without exceptions, and memory exhaustion ends Setup as it ends every
  // kit's installer.
  return FindCollidingProcesses(
      InnoBuffer{reinterpret_cast<char16_t*>(names), names_capacity,
                 names_length},
      InnoBuffer{reinterpret_cast<char16_t*>(log), log_capacity, log_length});
}
