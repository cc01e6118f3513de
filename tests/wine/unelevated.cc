// Test fixture: runs a command line with the unelevated token linked to
// this process's own, as an installer started without elevation would run.
#include <windows.h>

#include <string>

namespace {

// The rest of this program's command line after its own name, as given.
std::wstring RestOfCommandLine() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

// Usage: e2e_unelevated COMMAND LINE. Exits with the command's exit code;
// 90-93 when there is no linked token, it is elevated too, or the command
// cannot start or be waited for, so that a case never takes the elevated
// run for the other.
int wmain() {
  HANDLE token = nullptr;
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked),
                           &size)) {
    return 90;
  }
  TOKEN_ELEVATION elevation = {};
  if (!GetTokenInformation(linked.LinkedToken, TokenElevation, &elevation,
                           sizeof(elevation), &size) ||
      elevation.TokenIsElevated != 0) {
    return 91;
  }
  std::wstring command = RestOfCommandLine();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessAsUserW(linked.LinkedToken, nullptr, command.data(),
                            nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
    return 92;
  }
  DWORD code = 93;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
