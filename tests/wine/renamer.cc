// Test fixture: renames for the Linux attacker, through Windows, so that a
// directory that a kit holds without sharing deletion is refused as on
// Windows, where a rename behind Wine's back would not be.
#include <windows.h>

#include <string>

#include "fixture_io.h"

namespace {

// One line of standard input, without its line feed; false at its end.
bool ReadLine(std::string& line) {
  line.clear();
  char c = 0;
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) &&
         read == 1) {
    if (c == '\n') return true;
    line.push_back(c);
  }
  return !line.empty();
}

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      out.data(), size);
  return out;
}

}  // namespace

// Reads "FROM<TAB>TO" lines, Windows paths in UTF-8, and answers each with
// "ok" or "refused ERROR" once MoveFileExW has done or refused it; says
// "ready" first, and ends with its input.
int wmain() {
  TellTest("ready");
  std::string line;
  while (ReadLine(line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      TellTest("refused bad-line");
      continue;
    }
    if (MoveFileExW(Wide(line.substr(0, tab)).c_str(),
                    Wide(line.substr(tab + 1)).c_str(), 0)) {
      TellTest("ok");
    } else {
      TellTest("refused " + std::to_string(GetLastError()));
    }
  }
  return 0;
}
