// Encoding the collision report and writing it to its file.
#include "driver/collision_report.h"

#include <array>
#include <string>
#include <string_view>

#include "driver/report_format.h"

namespace setup_processes {
namespace {

// What a plain file is not: anything with these is left to the way that
// removes the name first.
constexpr DWORD kNotPlainFile = FILE_ATTRIBUTE_DIRECTORY |
                                FILE_ATTRIBUTE_DEVICE |
                                FILE_ATTRIBUTE_REPARSE_POINT;

// Room for the report's path and the prefix a final path carries.
using PathAnswer = std::array<WCHAR, 2 * MAX_PATH>;

// The final path as the report's path would be written: without the
// "\\?\" prefix, a share's as "\\server\...".
std::u16string WithoutPrefix(std::u16string_view path) {
  constexpr std::u16string_view kShare = u"\\\\?\\UNC\\";
  constexpr std::u16string_view kLocal = u"\\\\?\\";
  if (path.substr(0, kShare.size()) == kShare) {
    return u"\\\\" + std::u16string(path.substr(kShare.size()));
  }
  if (path.substr(0, kLocal.size()) == kLocal) {
    path.remove_prefix(kLocal.size());
  }
  return std::u16string(path);
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Whether the open file is the one at the path itself, not one that a link
// the open followed leads to: where links are invisible to the handle's
// attributes (a host's symbolic link under an emulator), the file's final
// path still names the link's target. A junction or link in a directory on
// the way makes the two differ too, which leaves the report to the new
// file's way.
bool IsAtItsPath(HANDLE file, const WCHAR* path) {
  PathAnswer final_path{};
  const DWORD final_length =
      GetFinalPathNameByHandleW(file, final_path.data(), final_path.size(),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (final_length == 0 || final_length >= final_path.size()) return false;
  const std::u16string final_form =
      WithoutPrefix({final_path.data(), final_length});
  // The path as given, when it is already in its final form. That spares
  // the long form's lookup, which lists every directory on the way and so
  // fails in one whose holder shares no deletion (an installer's check
  // holds its private directory so).
  if (SamePath(final_form, path)) return true;
  PathAnswer long_path{};
  const DWORD long_length =
      GetLongPathNameW(path, long_path.data(), long_path.size());
  if (long_length == 0 || long_length >= long_path.size()) return false;
  return SamePath(final_form, {long_path.data(), long_length});
}

bool SetFileSize(HANDLE file, std::size_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end,
                                    sizeof(end)) != FALSE;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return bytes.empty() ||
         (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                    &written, nullptr) &&
          written == bytes.size());
}

// Writes the bytes through the handle and closes it. One byte more than the
// report first: an odd length is no report, so from then until the last
// step the file reads as "unknown", never as a shorter list, whichever step
// fails. The position is still the start: nothing has moved it since the
// open.
InPlaceWrite WriteThrough(HANDLE report, const std::string& bytes) {
  if (!SetFileSize(report, bytes.size() + 1)) {
    CloseHandle(report);
    return InPlaceWrite::kUntouched;
  }
  const bool complete =
      WriteAll(report, bytes) && SetFileSize(report, bytes.size());
  const bool closed = CloseHandle(report);
  return complete && closed ? InPlaceWrite::kWritten : InPlaceWrite::kFailed;
}

// The report as a new file, as nothing of the earlier one can be reused.
// Whether the removal worked does not matter: a new file cannot be created
// over anything that is still there. Removing a link removes the name only,
// and the reparse-point flag keeps the create from following one.
void WriteNewReport(const WCHAR* path, const std::string& bytes) {
  DeleteFileW(path);
  const HANDLE report = CreateFileW(
      path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (report == INVALID_HANDLE_VALUE) return;
  // Even untouched, a new file is empty: a report of no holder.
  if (WriteThrough(report, bytes) != InPlaceWrite::kWritten) DeleteFileW(path);
}

}  // namespace

std::string EncodeCollisionReport(const CollidingProcessSet& holders) {
  std::string bytes;
  for (const WideString& name : holders) AppendReportLine(name, bytes);
  return bytes;
}

HANDLE OpenReportInPlace(const WCHAR* path) {
  // Sharing deletion too: a reader may hold the file for its removal (an
  // installer's check makes it and holds it so, that it goes however the
  // installer ends), and what is written through this handle is the file
  // it holds, wherever its name goes.
  const HANDLE file = CreateFileW(
      path, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  // Asked of the handle, not the name: what it says holds for the file that
  // every later step writes, whatever the name points at by then.
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & kNotPlainFile) == 0 &&
      information.nNumberOfLinks == 1 && IsAtItsPath(file, path)) {
    return file;
  }
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

InPlaceWrite WriteReportInPlace(HANDLE report, const std::string& bytes) {
  return WriteThrough(report, bytes);
}

void WriteCollisionReport(const WCHAR* path,
                          const CollidingProcessSet& holders) {
  WriteReportBytes(path, EncodeCollisionReport(holders));
}

void WriteReportBytes(const WCHAR* path, const std::string& bytes) {
  const HANDLE existing = OpenReportInPlace(path);
  if (existing != INVALID_HANDLE_VALUE) {
    switch (WriteReportInPlace(existing, bytes)) {
      case InPlaceWrite::kWritten:
        return;
      case InPlaceWrite::kFailed:
        // Where a reader blocks the removal, the odd length is what stays.
        DeleteFileW(path);
        return;
      case InPlaceWrite::kUntouched:
        break;
    }
  }
  WriteNewReport(path, bytes);
}

void RemoveCollisionReport(const WCHAR* path) { DeleteFileW(path); }

}  // namespace setup_processes
