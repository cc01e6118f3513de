// What the attacking fixtures share: arguments, their log, and a walk over
// every directory below the one they watch.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A path as UTF-8, for the log that the test reads.
inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      out.data(), size, nullptr, nullptr);
  return out;
}

// Appends one line to the log, opened and closed each time so that the test
// may read it while the fixture runs and after it was killed.
inline void AppendLog(const std::wstring& log, const std::string& line) {
  const HANDLE file =
      CreateFileW(log.c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  CloseHandle(file);
}

// Every directory at or below ROOT that exists now, ROOT first, and every
// plain file in them. Links to directories are not followed: a fixture
// watches what the installer makes, not what a link leads to.
struct WatchedTree {
  std::vector<std::wstring> directories;
  std::vector<std::wstring> files;
};

inline WatchedTree WalkTree(const std::wstring& root) {
  WatchedTree tree;
  tree.directories.push_back(root);
  for (std::size_t i = 0; i < tree.directories.size(); ++i) {
    const std::wstring directory = tree.directories[i];
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = directory + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        tree.directories.push_back(path);
      } else {
        tree.files.push_back(path);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return tree;
}

// The thread of EndWithInput.
inline DWORD WINAPI ExitAtEndOfInput(void*) {
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read,
                  nullptr) &&
         read != 0) {
  }
  ExitProcess(0);
}

// Ends the process once the test closes its standard input, as the other
// fixtures do, while the main thread goes on watching; killing it works too.
inline void EndWithInput() {
  const HANDLE thread =
      CreateThread(nullptr, 0, ExitAtEndOfInput, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

// Says the fixture is watching, so the test starts the installer only then.
inline void TellReady() {
  const char text[] = "ready\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof(text) - 1, &written,
            nullptr);
}
