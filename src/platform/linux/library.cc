// LoadLibraryW and friends: the stand-in poses as the one library it replaces.
#include <cstdint>
#include <string_view>

#include "platform/linux/process_modules.h"
#include "platform/platform_api.h"

namespace {

struct Library {
  int references = 0;
};

// Its address is the library's handle, well above the error codes.
Library kernel32;

template <typename Function>
FARPROC AsFarProc(Function* function) {
  // Through a parameterless function type: the one cast between function
  // pointer types that compilers take without a warning.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct Export {
  std::string_view name;
  FARPROC function;
};

// The names in kernel32 that the stand-in implements and callers look up.
const Export kExports[] = {
    {"CloseHandle", AsFarProc(&CloseHandle)},
    {"FreeLibrary", AsFarProc(&FreeLibrary)},
    {"GetProcAddress", AsFarProc(&GetProcAddress)},
    {"GetProcessHeap", AsFarProc(&GetProcessHeap)},
    {"GetTempPathW", AsFarProc(&GetTempPathW)},
    {"HeapAlloc", AsFarProc(&HeapAlloc)},
    {"HeapFree", AsFarProc(&HeapFree)},
    {"K32EnumProcessModules", AsFarProc(&K32EnumProcessModules)},
    {"K32EnumProcessModulesEx", AsFarProc(&K32EnumProcessModulesEx)},
    {"K32GetModuleFileNameExW", AsFarProc(&K32GetModuleFileNameExW)},
    {"LoadLibraryW", AsFarProc(&LoadLibraryW)},
    {"OpenProcess", AsFarProc(&OpenProcess)},
};

constexpr WCHAR FoldAscii(WCHAR unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<WCHAR>(unit + 0x20)
                                        : unit;
}

// Library names compare without ASCII case, with or without the extension.
bool NamesKernel32(LPCWSTR name) {
  constexpr std::u16string_view kName = u"kernel32.dll";
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i == kName.size() || FoldAscii(name[i]) != kName[i]) return false;
  }
  return i == kName.size() || i == kName.size() - 4;
}

HMODULE Kernel32Handle() { return reinterpret_cast<HMODULE>(&kernel32); }

}  // namespace

extern "C" {

HMODULE LoadLibraryW(LPCWSTR file_name) {
  if (file_name == nullptr || !NamesKernel32(file_name)) return nullptr;
  ++kernel32.references;
  return Kernel32Handle();
}

FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
  // Names below 0x10000 are ordinals, which this library does not number.
  if (module != Kernel32Handle() ||
      reinterpret_cast<std::uintptr_t>(proc_name) < 0x10000) {
    return nullptr;
  }
  for (const Export& entry : kExports) {
    if (entry.name == proc_name) return entry.function;
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  if (module != Kernel32Handle() || kernel32.references == 0) return FALSE;
  --kernel32.references;
  return TRUE;
}

}  // extern "C"
