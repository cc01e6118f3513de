// Test fixture: a windowed program that holds the DLLs named on its command
// line loaded, and answers a request to close as its first argument says.
#include <windows.h>

#include <string>

#include "fixture_io.h"

namespace {

enum class Answer { kClose, kRefuse, kHang };

Answer answer = Answer::kClose;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                 LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // A program that asks its user, or will not go: the request is
      // swallowed.
      if (answer == Answer::kRefuse) return 0;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// The test's word to end (its end of the standard input) reaches the window
// thread as a message, so that the loop ends as if it was closed.
DWORD WINAPI WaitThenQuit(void* window_thread) {
  WaitForTest();
  PostThreadMessageW(
      static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window_thread)), WM_QUIT, 0,
      0);
  return 0;
}

}  // namespace

// Usage: window_holder.exe --close|--refuse|--hang DLL...: loads each DLL,
// shows one top-level window, says "ready", then runs its window until
// WM_CLOSE ends it (--close), ignores WM_CLOSE (--refuse), or stops handling
// messages at all (--hang, a hung window); any of them ends when the test
// closes its standard input. A DLL that will not load ends it with a
// message, as the console holder does.
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    TellTest("usage: window_holder --close|--refuse|--hang DLL...");
    return 2;
  }
  const std::wstring mode = argv[1];
  if (mode == L"--refuse") {
    answer = Answer::kRefuse;
  } else if (mode == L"--hang") {
    answer = Answer::kHang;
  } else if (mode != L"--close") {
    TellTest("unknown mode");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (LoadLibraryW(argv[i]) == nullptr) {
      TellTest("cannot load argument " + std::to_string(i) + ", error " +
               std::to_string(GetLastError()));
      return 1;
    }
  }
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"SetupProcessesWindowHolder";
  const HWND window =
      RegisterClassW(&window_class) == 0
          ? nullptr
          : CreateWindowExW(0, window_class.lpszClassName, L"Window holder",
                            WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                            nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) {
    TellTest("cannot make a window, error " + std::to_string(GetLastError()));
    return 1;
  }
  // The message queue exists once a message was asked for.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  TellTest("ready");
  if (answer == Answer::kHang) {
    // Nothing is handled from now on: a request to close waits for ever.
    WaitForTest();
    return 0;
  }
  const HANDLE waiter = CreateThread(
      nullptr, 0, WaitThenQuit,
      reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId())), 0,
      nullptr);
  if (waiter == nullptr) return 1;
  CloseHandle(waiter);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
