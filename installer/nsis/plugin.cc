// NSIS plug-in: CollidingProcesses::Find runs the check, answers on the stack;
// CollidingProcesses::ShownName gives a name as a person should see it.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "embedded_tools.h"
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
  Stack(StackEntry** top, int string_size)
      : top_(top), string_size_(string_size) {}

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

// What the include pushes above the name, so that a plug-in that never ran
// is told from one that did: no shown form starts "<" without "U+".
constexpr char16_t kShownMarker[] = u"<_CP_ name>";

}  // namespace

// NSIS's plug-in entry point; the script pushes nothing for it. The stack
// gets "none" or "unknown" alone, or "found", the count and the names.
extern "C" __declspec(dllexport) void __cdecl Find(HWND, int string_size,
                                                   wchar_t*,
                                                   StackEntry** stacktop,
                                                   void*) {
  if (stacktop == nullptr || string_size <= 0) return;
  Stack stack(stacktop, string_size);
  const setup_processes::CheckResult result = setup_processes::RunCheck(
      setup_processes::ReadEmbeddedTool, setup_processes::CheckLog());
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

// Takes the marker and the name below it, pushes the name as a dialog should
// show it (shown_name.h), cut to fit NSIS's strings where it must be.
// Anything else on top is left as it was.
extern "C" __declspec(dllexport) void __cdecl ShownName(HWND, int string_size,
                                                        wchar_t*,
                                                        StackEntry** stacktop,
                                                        void*) {
  if (stacktop == nullptr || string_size <= 0) return;
  Stack stack(stacktop, string_size);
  std::u16string marker, name;
  if (!stack.Pop(marker)) return;
  if (marker != kShownMarker || !stack.Pop(name)) {
    stack.Push(marker);
    return;
  }
  stack.Push(setup_processes::ShownNameWithin(
      name, static_cast<size_t>(stack.string_size()) - 1));
}
