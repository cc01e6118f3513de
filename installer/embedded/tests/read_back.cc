// Test: a kit DLL's resources read back byte for byte as the tools it carries.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using CopyEmbeddedTool = int(__cdecl*)(int build, char* buffer, int capacity);

bool ReadFileBytes(const wchar_t* path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file),
               std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

//   read_back DLL X86-TOOL X64-TOOL
// Exit 0 when the DLL hands out each tool exactly; each failure names its
// case. This program carries no resources of its own, so a DLL that read
// the process's main module instead of its own fails here.
int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: read_back DLL X86-TOOL X64-TOOL\n");
    return 2;
  }
  const HMODULE dll = LoadLibraryW(argv[1]);
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %ls: error %lu\n", argv[1],
                 GetLastError());
    return 1;
  }
  // Through void (*)(): GCC takes it as matching every function type.
  const auto copy = reinterpret_cast<CopyEmbeddedTool>(
      reinterpret_cast<void (*)()>(GetProcAddress(dll, "CopyEmbeddedTool")));
  if (copy == nullptr) {
    std::fprintf(stderr, "%ls exports no CopyEmbeddedTool\n", argv[1]);
    return 1;
  }
  struct Case {
    const char* why;
    int build;
    const wchar_t* tool;
  };
  // The two builds differ, so a swapped resource ID fails one of them.
  const Case cases[] = {
      {"the x86 build", 0, argv[2]},
      {"the x64 build", 1, argv[3]},
  };
  int failures = 0;
  for (const Case& test : cases) {
    std::string expected;
    if (!ReadFileBytes(test.tool, expected)) {
      std::fprintf(stderr, "%s: cannot read %ls\n", test.why, test.tool);
      ++failures;
      continue;
    }
    const int size = copy(test.build, nullptr, 0);
    std::string got(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size < 0 || copy(test.build, &got[0], size) != size) {
      std::fprintf(stderr, "%s: the DLL did not read its resource\n", test.why);
      ++failures;
    } else if (got != expected) {
      std::fprintf(stderr, "%s: %d bytes that differ from %ls's %zu\n",
                   test.why, size, test.tool, expected.size());
      ++failures;
    }
  }
  FreeLibrary(dll);
  return failures == 0 ? 0 : 1;
}
