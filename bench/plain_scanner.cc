// The Wine benchmark's yardstick: the tool's calls made plainly, without the
// seam, the report or any care for failures, so that the tool's cost over
// the calls themselves shows as a ratio.
#include <windows.h>
// windows.h must come first: the others build on its types.
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Takes one snapshot of the running processes, then walks its records, opening each named process
// and searching the paths of its loaded modules for the target name. A process that cannot be
// opened or listed is passed over but still counts in the first total. Holders are kept as a set
// of image names, so two processes of the same name count once.
constexpr ULONG kFirstSnapshotBytes = 0x20000;
constexpr DWORD kMaxModules = 1024;

bool ContainsTarget(const wchar_t* path) {
  const std::wstring target = L"vellicor.dll";
  std::wstring folded = path;
  for (wchar_t& unit : folded) {
    // Only ASCII capitals are folded, 'V' (0x56) to 'v' (0x76), which is enough because the target
    // is lower-case ASCII.
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit + 0x20);
  }
  return folded.find(target) != std::wstring::npos;
}

}  // namespace

// Prints "processes P opened O modules M holders H" for the table.
int wmain() {
  std::vector<BYTE> snapshot(kFirstSnapshotBytes);
  ULONG needed = 0;
  NTSTATUS status = 0;
  while ((status = NtQuerySystemInformation(
              SystemProcessInformation, snapshot.data(),
              static_cast<ULONG>(snapshot.size()), &needed)) ==
         static_cast<NTSTATUS>(0xC0000004L)) {
    // Processes may start between two calls, so the retry gets room beyond the size just reported.
    snapshot.resize(needed + 0x10000);
  }
  if (status < 0) return 1;
  std::set<std::wstring> holders;
  unsigned processes = 0, opened = 0, modules_seen = 0;
  std::vector<HMODULE> modules(kMaxModules);
  wchar_t path[MAX_PATH];
  for (std::size_t at = 0;;) {
    const auto* record =
        reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(&snapshot[at]);
    // The idle process has no image name, so it is neither counted nor opened.
    if (record->ImageName.Buffer != nullptr) {
      ++processes;
      const DWORD id = static_cast<DWORD>(
          reinterpret_cast<ULONG_PTR>(record->UniqueProcessId));
      const HANDLE process =
          OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
      if (process != nullptr) {
        ++opened;
        DWORD bytes = 0;
        if (K32EnumProcessModulesEx(
                process, modules.data(),
                static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes,
                LIST_MODULES_ALL)) {
          // The call reports the bytes all modules need, even beyond the array: with 8-byte
          // handles, 1500 modules give 12000 bytes, cut here to the 1024 entries filled.
          const DWORD count =
              std::min<DWORD>(bytes / sizeof(HMODULE), kMaxModules);
          modules_seen += count;
          for (DWORD i = 0; i < count; ++i) {
            if (K32GetModuleFileNameExW(process, modules[i], path, MAX_PATH) &&
                ContainsTarget(path)) {
              // Length is in bytes: 22 makes 11 units.
              holders.emplace(record->ImageName.Buffer,
                              record->ImageName.Length / sizeof(wchar_t));
            }
          }
        }
        CloseHandle(process);
      }
    }
    if (record->NextEntryOffset == 0) break;
    // The offset counts from the current record, not from the snapshot's start.
    at += record->NextEntryOffset;
  }
  const std::string line = "processes " + std::to_string(processes) +
                           " opened " + std::to_string(opened) + " modules " +
                           std::to_string(modules_seen) + " holders " +
                           std::to_string(holders.size()) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(),
            static_cast<DWORD>(line.size()), &written, nullptr);
  return 0;
}
