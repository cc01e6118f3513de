// NSIS plug-in: CollidingProcesses::Find runs the check, ::Close closes what
// it found and checks again, ::Restart brings back what Restart Manager
// closed, each answering on the stack; ::ShownName gives a name as a person
// should see it.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "embedded_tools.h"
#include "recognised_name.h"
#include "shown_name.h"

namespace {

using setup_processes::CheckOutcome;

// An entry of NSIS's stack as its plug-in interface lays it out: the text
// has room for the installer's string size, zero included. NSIS frees an
// entry the script pops with GlobalFree, so entries come from GlobalAlloc.
struct StackEntry {
  StackEntry* next;
  wchar_t text[1];
};

class Stack {
 public:
  // The top entry, taken off the stack; empty when there is none.
  std::u16string Pop() {
    std::u16string text;
    StackEntry* entry = *top_;
    if (entry == nullptr) return text;
    const wchar_t* unit = entry->text;
    for (int i = 0; i < string_size_ && unit[i] != L'\0'; ++i) {
      text.push_back(static_cast<char16_t>(unit[i]));
    }
    *top_ = entry->next;
    GlobalFree(entry);
    return text;
  }

  Stack(StackEntry** top, int string_size)
      : top_(top), string_size_(string_size) {}

  // The top entry's text, taken off the stack; false when it is empty.
  bool Pop(std::u16string& text) {
    StackEntry* entry = *top_;
    if (entry == nullptr) return false;
    const wchar_t* units = entry->text;
    std::size_t length = 0;
    while (length + 1 < static_cast<size_t>(string_size_) &&
           units[length] != L'\0') {
      ++length;
    }
    text.assign(units, units + length);
    *top_ = entry->next;
    GlobalFree(entry);
    return true;
  }

  int string_size() const { return string_size_; }

  // False when TEXT does not fit an entry whole, or no memory is left.
  bool Push(const std::u16string& text) {
    if (text.size() >= static_cast<size_t>(string_size_) ||
        text.find(u'\0') != std::u16string::npos) {
      return false;
    }
    auto* entry = static_cast<StackEntry*>(
        GlobalAlloc(GPTR, sizeof(StackEntry) + string_size_ * sizeof(wchar_t)));
    if (entry == nullptr) return false;
    std::memcpy(entry->text, text.data(), text.size() * sizeof(char16_t));
    entry->next = *top_;
    *top_ = entry;
    ++pushed_;
    return true;
  }

  // Takes back everything this call pushed.
  void Unwind() {
    for (; pushed_ > 0; --pushed_) {
      StackEntry* entry = *top_;
      *top_ = entry->next;
      GlobalFree(entry);
    }
  }

 private:
  StackEntry** top_;
  int string_size_;
  int pushed_ = 0;
};

std::u16string Decimal(size_t number) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
    number /= 10;
  } while (number > 0);
  return digits;
}

// The names last first, their count and "found" on top, so that the script
// pops the outcome, the count, then the names in the report's order. A name
// that an entry cannot hold whole makes the outcome unknown, never a cut
// name.
bool PushFound(Stack& stack, const std::vector<std::u16string>& names) {
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!stack.Push(*name)) return false;
  }
  return stack.Push(Decimal(names.size())) &&
         stack.Push(setup_processes::CheckOutcomeName(CheckOutcome::kFound));
}

// "none" or "unknown" alone, or "found", the count and the names.
void PushResult(Stack& stack, const setup_processes::CheckResult& result) {
  if (result.outcome == CheckOutcome::kFound && !result.names.empty()) {
    if (PushFound(stack, result.names)) return;
    stack.Unwind();
  } else if (result.outcome == CheckOutcome::kNone) {
    if (stack.Push(setup_processes::CheckOutcomeName(CheckOutcome::kNone))) {
      return;
    }
  }
  stack.Push(setup_processes::CheckOutcomeName(CheckOutcome::kUnknown));
}

// What NSIS hands a plug-in beside the stack, as its plug-in interface lays
// it out: the installer's flags, then its calls (all __stdcall).
struct ExecFlags {
  int autoclose;
  int all_user_var;
  int exec_error;
  int abort;
  int exec_reboot;
  int reboot_called;
  int cur_insttype;
  int plugin_api_version;
  int silent;
};
// NSPIM_UNLOAD, the last message a plug-in gets, and NSPIM_GUIUNLOAD.
enum PluginMessage { kUnload = 0, kGuiUnload = 1 };
using PluginCallback = UINT_PTR (*)(PluginMessage message);
struct ExtraParameters {
  ExecFlags* exec_flags;
  int(__stdcall* execute_code_segment)(int, HWND);
  void(__stdcall* validate_filename)(wchar_t*);
  int(__stdcall* register_plugin_callback)(HMODULE, PluginCallback);
};
// The first version whose extra parameters hold register_plugin_callback.
constexpr int kPluginApiVersion1 = 0x00010000;

// What the installer's last check found, and the Restart Manager session of
// its last close: a close acts on exactly what the person was shown, and a
// restart on exactly what was closed. They live as long as the plug-in is
// loaded, which the callback keeps it to the installer's end.
setup_processes::CheckResult last_found;
setup_processes::RestartSession restart;
bool kept_loaded = false;

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// As the installer ends: what Restart Manager closed and the script never
// restarted comes back now, as the person would expect.
UINT_PTR OnPluginMessage(PluginMessage message) {
  if (message == kUnload) {
    setup_processes::RestartClosedPrograms(restart,
                                           setup_processes::CheckLog());
  }
  return 0;
}

// Asks NSIS to keep the plug-in loaded until the installer ends; false where
// this NSIS cannot, and then nothing is kept between calls.
bool KeepLoaded(void* extra) {
  if (kept_loaded) return true;
  auto* parameters = static_cast<ExtraParameters*>(extra);
  if (parameters == nullptr || parameters->exec_flags == nullptr ||
      parameters->exec_flags->plugin_api_version < kPluginApiVersion1 ||
      parameters->register_plugin_callback == nullptr) {
    return false;
  }
  const int registered =
      parameters->register_plugin_callback(ThisModule(), OnPluginMessage);
  kept_loaded = registered == 0 || registered == 1;
  return kept_loaded;
}

bool Silent(void* extra) {
  auto* parameters = static_cast<ExtraParameters*>(extra);
  return parameters == nullptr || parameters->exec_flags == nullptr ||
         parameters->exec_flags->silent != 0;
}

// What the include pushes above the name, so that a plug-in that never ran
// is told from one that did: no shown form starts "<" without "U+".
constexpr char16_t kShownMarker[] = u"<_CP_ name>";

// Takes the marker and the name below it; false, with the stack as it was,
// where the top is anything else.
bool PopMarkedName(Stack& stack, std::u16string& name) {
  std::u16string marker;
  if (!stack.Pop(marker)) return false;
  if (marker != kShownMarker || !stack.Pop(name)) {
    stack.Push(marker);
    return false;
  }
  return true;
}

}  // namespace

// NSIS's plug-in entry point; the script pushes nothing for it. The stack
// gets "none" or "unknown" alone, or "found", the count and the names.
extern "C" __declspec(dllexport) void __cdecl Find(HWND, int string_size,
                                                   wchar_t*,
                                                   StackEntry** stacktop,
                                                   void* extra) {
  if (stacktop == nullptr || string_size <= 0) return;
  Stack stack(stacktop, string_size);
  setup_processes::CheckResult result = setup_processes::RunCheck(
      setup_processes::ReadEmbeddedTool, setup_processes::CheckLog());
  PushResult(stack, result);
  if (KeepLoaded(extra)) last_found = std::move(result);
}

// Closes what the last Find of this installer found (a Find first, where
// there was none) and checks again; the stack gets the second check's
// answer as Find gives it. The script pushes one string first: empty, or
// the question that asks the person, in an installer with a window, whether
// to end by force what would not close (the names follow it); a silent
// installer never asks, and never forces.
extern "C" __declspec(dllexport) void __cdecl Close(HWND parent,
                                                    int string_size, wchar_t*,
                                                    StackEntry** stacktop,
                                                    void* extra) {
  if (stacktop == nullptr || string_size <= 0) return;
  Stack stack(stacktop, string_size);
  const std::u16string question = stack.Pop();
  const bool kept = KeepLoaded(extra);
  if (!kept || last_found.outcome != CheckOutcome::kFound) {
    last_found = setup_processes::RunCheck(setup_processes::ReadEmbeddedTool,
                                           setup_processes::CheckLog());
  }
  setup_processes::CloseRequest request;
  if (!question.empty() && !Silent(extra)) {
    request.allow_force = true;
    request.confirm_force = [parent, &question](
                                const std::vector<std::u16string>& names) {
      std::u16string text = question + u"\n";
      for (const std::u16string& name : names) text += u"\n    " + name;
      // The installer's own title, not Windows' "Error".
      wchar_t title[256] = L"";
      if (parent != nullptr) GetWindowTextW(parent, title, 256);
      return MessageBoxW(
                 parent, reinterpret_cast<const wchar_t*>(text.c_str()), title,
                 MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
    };
  }
  // A session still open from an earlier close ends with what it closed
  // brought back; the new one takes its place.
  setup_processes::RestartClosedPrograms(restart, setup_processes::CheckLog());
  setup_processes::CloseResult closed =
      setup_processes::CloseFoundAndCheckAgain(
          last_found, request, setup_processes::ReadEmbeddedTool,
          setup_processes::CheckLog());
  PushResult(stack, closed.after);
  if (kept) {
    restart = closed.restart;
    last_found = std::move(closed.after);
  } else {
    // Nothing could restart it after the install: the session ends here.
    setup_processes::EndRestartSession(closed.restart);
  }
}

// After the install: restarts what the last Close had Restart Manager
// close. Pushes nothing.
extern "C" __declspec(dllexport) void __cdecl Restart(HWND, int, wchar_t*,
                                                      StackEntry**, void*) {
  setup_processes::RestartClosedPrograms(restart, setup_processes::CheckLog());
}

// Takes the marker and the name below it, pushes the name as a dialog should
// show it (shown_name.h), cut to fit NSIS's strings where it must be.
// Anything else on top is left as it was.
extern "C" __declspec(dllexport) void __cdecl ShownName(HWND, int string_size,
                                                        wchar_t*,
                                                        StackEntry** stacktop,
                                                        void*) {
  if (stacktop == nullptr || string_size <= 0) return;
  Stack stack(stacktop, string_size);
  std::u16string name;
  if (!PopMarkedName(stack, name)) return;
  stack.Push(setup_processes::ShownNameWithin(
      name, static_cast<size_t>(stack.string_size()) - 1));
}

// As ShownName, with the titles of the windows of the processes the last
// Find (or Close) found under that name beside it (recognised_name.h); the
// shown name alone where the plug-in keeps no last answer.
extern "C" __declspec(dllexport) void __cdecl RecognisedName(
    HWND, int string_size, wchar_t*, StackEntry** stacktop, void*) {
  if (stacktop == nullptr || string_size <= 0) return;
  Stack stack(stacktop, string_size);
  std::u16string name;
  if (!PopMarkedName(stack, name)) return;
  std::u16string text = setup_processes::RecognisedName(last_found, name);
  if (text.size() >= static_cast<size_t>(stack.string_size())) {
    // Too long for NSIS's strings with its titles: the name alone, cut as
    // ShownName cuts it.
    text = setup_processes::ShownNameWithin(
        name, static_cast<size_t>(stack.string_size()) - 1);
  }
  stack.Push(text);
}
