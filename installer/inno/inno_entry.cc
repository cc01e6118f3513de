// The Inno Setup kit's DLL: its exports, which CollidingProcesses.iss calls
// from Setup's script.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "embedded_tools.h"
#include "hand_over.h"
#include "recognised_name.h"

namespace {

using setup_processes::InnoBuffer;

// What Setup's last check found, and the Restart Manager session of its last
// close, for as long as Setup keeps the DLL loaded (until it ends): a close
// acts on exactly what the person was shown, a restart on what was closed.
setup_processes::CheckResult last_found;
setup_processes::RestartSession restart;

// Which build ran, for Setup's log: the check picks it for this Windows.
setup_processes::ToolBytesSource LoggedTool(
    std::vector<std::u16string>& lines) {
  return [&lines](setup_processes::ToolBuild build, std::string& bytes) {
    lines.push_back(build == setup_processes::ToolBuild::kX64
                        ? u"running the x64 build"
                        : u"running the 32-bit build");
    return setup_processes::ReadEmbeddedTool(build, bytes);
  };
}

// Hands RESULT over as the script reads it; LINES gets the hand-over's own
// reason for an unknown.
std::int32_t HandOver(const setup_processes::CheckResult& result,
                      std::vector<std::u16string>& lines, InnoBuffer names,
                      InnoBuffer log) {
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

std::int32_t FindCollidingProcesses(InnoBuffer names, InnoBuffer log) {
  std::vector<std::u16string> lines;
  const setup_processes::CheckLog log_line =
      [&lines](const std::u16string& line) { lines.push_back(line); };
  last_found = setup_processes::RunCheck(LoggedTool(lines), log_line);
  return HandOver(last_found, lines, names, log);
}

std::int32_t CloseCollidingProcesses(const char16_t* question, bool may_ask,
                                     InnoBuffer names, InnoBuffer log) {
  std::vector<std::u16string> lines;
  const setup_processes::CheckLog log_line =
      [&lines](const std::u16string& line) { lines.push_back(line); };
  if (last_found.outcome != setup_processes::CheckOutcome::kFound) {
    last_found = setup_processes::RunCheck(LoggedTool(lines), log_line);
  }
  setup_processes::CloseRequest request;
  const std::u16string asked = question == nullptr ? u"" : question;
  if (!asked.empty() && may_ask) {
    request.allow_force = true;
    request.confirm_force = [&asked](const std::vector<std::u16string>& left) {
      std::u16string text = asked + u"\n";
      for (const std::u16string& name : left) text += u"\n    " + name;
      // Setup's own title, not Windows' "Error".
      const HWND owner = GetActiveWindow();
      wchar_t title[256] = L"";
      if (owner != nullptr) GetWindowTextW(owner, title, 256);
      return MessageBoxW(
                 owner, reinterpret_cast<const wchar_t*>(text.c_str()), title,
                 MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
    };
  }
  setup_processes::RestartClosedPrograms(restart, log_line);
  setup_processes::CloseResult closed =
      setup_processes::CloseFoundAndCheckAgain(last_found, request,
                                               LoggedTool(lines), log_line);
  restart = closed.restart;
  last_found = std::move(closed.after);
  return HandOver(last_found, lines, names, log);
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

// Closes what the last FindCollidingProcessesW found (or, with none, what a
// check now finds) and checks again; the outcome, names and log as
// FindCollidingProcessesW gives them, for that second check. QUESTION is
// empty, or what Setup asks the person, where MAY_ASK is not 0 (never in a
// silent run), before it ends by force what would not close.
extern "C" __declspec(dllexport) std::int32_t
    __stdcall CloseCollidingProcessesW(const wchar_t* question,
                                       std::int32_t may_ask, wchar_t* names,
                                       std::uint32_t names_capacity,
                                       std::uint32_t* names_length,
                                       wchar_t* log, std::uint32_t log_capacity,
                                       std::uint32_t* log_length) {
  if (names == nullptr || names_length == nullptr || log == nullptr ||
      log_length == nullptr) {
    return setup_processes::kInnoUnknown;
  }
  *names_length = 0;
  *log_length = 0;
  return CloseCollidingProcesses(
      reinterpret_cast<const char16_t*>(question), may_ask != 0,
      InnoBuffer{reinterpret_cast<char16_t*>(names), names_capacity,
                 names_length},
      InnoBuffer{reinterpret_cast<char16_t*>(log), log_capacity, log_length});
}

// After the install: restarts what the last close had Restart Manager close.
// 1 when it did, or there was nothing to restart; 0 when the restart failed.
extern "C" __declspec(dllexport) std::int32_t
    __stdcall RestartClosedProcessesW() {
  return setup_processes::RestartClosedPrograms(restart,
                                                setup_processes::CheckLog())
             ? 1
             : 0;
}

// NAME_LENGTH units of NAME as a page or message should show them, into
// SHOWN of CAPACITY units: 1 with *SHOWN_LENGTH the units written, 0 (and
// the units needed) when they do not fit or cannot be had.
extern "C" __declspec(dllexport) std::int32_t
    __stdcall ShowProcessNameW(const wchar_t* name, std::uint32_t name_length,
                               wchar_t* shown, std::uint32_t capacity,
                               std::uint32_t* shown_length) {
  if (shown_length == nullptr) return 0;
  *shown_length = 0;
  if ((name == nullptr && name_length > 0) ||
      (shown == nullptr && capacity > 0)) {
    return 0;
  }
  const std::u16string text(name, name + name_length);
  return setup_processes::HandOverShownName(
             text,
             setup_processes::InnoBuffer{reinterpret_cast<char16_t*>(shown),
                                         capacity, shown_length})
             ? 1
             : 0;
}

// NAME_LENGTH units of NAME as a page shows it beside the titles of the
// windows of the processes the last check found under it (recognised_name.h)
// into SHOWN of CAPACITY units: 1 with *SHOWN_LENGTH the units written, 0
// (and the units needed) when they do not fit or cannot be had.
extern "C" __declspec(dllexport) std::int32_t
    __stdcall RecognisedProcessNameW(const wchar_t* name,
                                     std::uint32_t name_length, wchar_t* shown,
                                     std::uint32_t capacity,
                                     std::uint32_t* shown_length) {
  if (shown_length == nullptr) return 0;
  *shown_length = 0;
  if ((name == nullptr && name_length > 0) ||
      (shown == nullptr && capacity > 0)) {
    return 0;
  }
  const std::u16string text = setup_processes::RecognisedName(
      last_found, std::u16string(name, name + name_length));
  if (text.size() > UINT32_MAX) return 0;
  *shown_length = static_cast<std::uint32_t>(text.size());
  if (text.size() > capacity) return 0;
  std::copy(text.begin(), text.end(), reinterpret_cast<char16_t*>(shown));
  return 1;
}
