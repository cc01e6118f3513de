// Test fixture: an attacker that puts a hard link at the report's name in
// every directory appearing below a directory, and notes how each directory
// is protected.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <set>
#include <string>

#include "fixture_watch.h"

namespace {

// The directory's DACL as SDDL, or what stopped it from being read.
std::string DaclOf(const std::wstring& directory) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(
      directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
      nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return "(error " + std::to_string(status) + ")";
  wchar_t* text = nullptr;
  std::string out = "(not convertible)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
          nullptr)) {
    out = Utf8(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

}  // namespace

// Usage: e2e_planter WATCH_DIR VICTIM LOG [top-only]. Runs until killed or
// its standard input ends. The log gets one line per directory it sees,
// WATCH_DIR first: "PATH<TAB>DACL". With top-only it plants in WATCH_DIR
// alone: below the system's temporary directory a standard user may create
// nothing in a kit's private directory, which Wine would not stop.
int wmain(int argc, wchar_t** argv) {
  const bool top_only = argc == 5 && std::wstring(argv[4]) == L"top-only";
  if (argc != 4 && !top_only) return 1;
  const std::wstring root = argv[1], victim = argv[2], log = argv[3];
  std::set<std::wstring> seen;
  EndWithInput();
  bool told = false;
  for (;;) {
    for (const std::wstring& directory : WalkTree(root).directories) {
      if (seen.insert(directory).second) {
        AppendLog(log, Utf8(directory) + "\t" + DaclOf(directory));
      }
      if (top_only && directory != root) continue;
      const std::wstring link =
          directory + L"\\OrvInstallerCollidingProcesses.txt";
      if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        CreateHardLinkW(link.c_str(), victim.c_str(), nullptr);
      }
    }
    // Ready once the watched directory itself holds the link.
    if (!told) {
      TellReady();
      told = true;
    }
    Sleep(1);
  }
}
