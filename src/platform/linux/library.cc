// LoadLibraryW and friends: the stand-in poses as the one library it replaces.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/linux/process_modules.h"
#include "platform/platform_api.h"

namespace setup_processes {
namespace {

struct Library {
  int references = 0;
};

// Its address is the library's handle, well above the error codes.
Library kernel32;

// Library names compare without ASCII case, with or without the extension.
bool NamesKernel32(const WCHAR* name) {
  constexpr std::u16string_view kName = u"kernel32.dll";
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i == kName.size() || FoldAscii(name[i]) != kName[i]) return false;
  }
  return i == kName.size() || i == kName.size() - 4;
}

HMODULE Kernel32Handle() { return reinterpret_cast<HMODULE>(&kernel32); }

}  // namespace

HMODULE LoadLibraryW(const WCHAR* file_name) {
  if (file_name == nullptr || !NamesKernel32(file_name)) return nullptr;
  ++kernel32.references;
  return Kernel32Handle();
}

// The one export anyone looks up: the rest are linked directly. Names below
// 0x10000 are ordinals, which this library does not number.
FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
  if (module != Kernel32Handle() ||
      reinterpret_cast<std::uintptr_t>(proc_name) < 0x10000 ||
      std::strcmp(proc_name, "K32EnumProcessModulesEx") != 0) {
    return nullptr;
  }
  // Through a parameterless function type: the one cast between function
  // pointer types that compilers take without a warning.
  return reinterpret_cast<FARPROC>(
      reinterpret_cast<void (*)()>(&K32EnumProcessModulesEx));
}

BOOL FreeLibrary(HMODULE module) {
  if (module != Kernel32Handle() || kernel32.references == 0) return FALSE;
  --kernel32.references;
  return TRUE;
}

}  // namespace setup_processes
