// Encoding the collision report and writing it to its file.
#include "driver/collision_report.h"

#include "driver/report_format.h"

namespace setup_processes {

std::string EncodeCollisionReport(const CollidingProcessSet& holders) {
  std::string bytes;
  for (const WideString& name : holders) AppendReportLine(name, bytes);
  return bytes;
}

void WriteCollisionReport(const WCHAR* path,
                          const CollidingProcessSet& holders) {
  const std::string bytes = EncodeCollisionReport(holders);
  // Whether the removal worked does not matter: a new file cannot be created
  // over anything that is still there. Removing a link removes the name only,
  // and the reparse-point flag keeps the create from following one.
  DeleteFileW(path);
  const HANDLE report = CreateFileW(
      path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (report == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool complete =
      bytes.empty() ||
      (WriteFile(report, bytes.data(), static_cast<DWORD>(bytes.size()),
                 &written, nullptr) &&
       written == bytes.size());
  const bool closed = CloseHandle(report);
  if (!complete || !closed) DeleteFileW(path);
}

void RemoveCollisionReport(const WCHAR* path) { DeleteFileW(path); }

}  // namespace setup_processes
