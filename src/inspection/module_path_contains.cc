// The case-insensitive substring test of a module path against a target name.
#include "inspection/module_scan.h"

namespace setup_processes {

// The fold is written out rather than taken from towlower: C runtimes' tables
// differ beyond ASCII, and the answer must be the same on every build.
bool ModulePathContains(const WCHAR* path, const WCHAR* name) {
  if (*name == 0) return true;
  for (; *path != 0; ++path) {
    const WCHAR* p = path;
    const WCHAR* n = name;
    while (*n != 0 && *p != 0 && FoldAscii(*p) == FoldAscii(*n)) {
      ++p;
      ++n;
    }
    if (*n == 0) return true;
  }
  return false;
}

}  // namespace setup_processes
