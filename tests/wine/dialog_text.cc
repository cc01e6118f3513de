// Test fixture: prints what a dialog says, the texts of its controls, so
// that a case can read what the person at the screen is shown.
#include <windows.h>

#include <string>

namespace {

struct Search {
  std::wstring title;
  std::string text;
  int found = 0;
};

void Add(HWND window, std::string& text) {
  wchar_t buffer[4096];
  // Another process's window: the text the system keeps for it, which asks
  // that process nothing.
  const int length = GetWindowTextW(window, buffer, 4096);
  if (length <= 0) return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, length, nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, length, &utf8[0], size, nullptr,
                      nullptr);
  text += utf8 + "\n";
}

BOOL CALLBACK AddControl(HWND control, LPARAM parameter) {
  Add(control, reinterpret_cast<Search*>(parameter)->text);
  return TRUE;
}

BOOL CALLBACK VisitWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  wchar_t title[512];
  const int length = GetWindowTextW(window, title, 512);
  if (IsWindowVisible(window) && length > 0 &&
      search->title == std::wstring(title, length)) {
    ++search->found;
    EnumChildWindows(window, AddControl, parameter);
  }
  return TRUE;
}

}  // namespace

// Usage: dialog_text.exe TITLE: the text of every control of each visible
// top-level window titled TITLE, in UTF-8, each followed by a line feed
// (a text of several lines keeps its own line ends); exit code 1 when no
// such window is shown. The case waits for the window before it asks.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  Search search;
  search.title = argv[1];
  EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), search.text.data(),
            static_cast<DWORD>(search.text.size()), &written, nullptr);
  return search.found > 0 ? 0 : 1;
}
