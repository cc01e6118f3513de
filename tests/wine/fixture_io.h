// What the holder and locker fixtures share: their line to the test and their
// wait.
#pragma once

#include <windows.h>

#include <string>

// One line to standard output, unbuffered: the test blocks reading it.
inline void TellTest(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
            static_cast<DWORD>(text.size()), &written, nullptr);
}

// Returns once the test closes the fixture's standard input, which is how it
// says "exit now"; a fixed sleep would either waste time or race.
inline void WaitForTest() {
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read,
                  nullptr) &&
         read != 0) {
  }
}
