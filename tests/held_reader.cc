// The held reader through this platform's own calls.
#include "held_reader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace setup_processes {

#if defined(_WIN32)

namespace {

// The result is what other openers may do while this handle is held; 0 makes their opens fail
// until it closes.
DWORD ShareMode(ReaderSharing sharing) {
  switch (sharing) {
    case ReaderSharing::kNothing:
      return 0;
    case ReaderSharing::kReading:
      return FILE_SHARE_READ;
    case ReaderSharing::kReadingWriting:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case ReaderSharing::kEverything:
      break;
  }
  // Reached by kEverything; only here is deleting or renaming the held file allowed as well.
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

HANDLE Handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

// A failed open doesn't throw; it leaves INVALID_HANDLE_VALUE for is_open() to report.
HeldReader::HeldReader(const std::filesystem::path& path, ReaderSharing sharing)
    : handle_(reinterpret_cast<std::intptr_t>(
          ::CreateFileW(path.c_str(), GENERIC_READ, ShareMode(sharing), nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

bool HeldReader::is_open() const {
  return Handle(handle_) != INVALID_HANDLE_VALUE;
}

std::string HeldReader::ReadAll() const {
  std::string bytes;
  // Rewinding lets repeated calls each start at byte 0; success returns the new position, 0.
  if (!is_open() ||
      SetFilePointer(Handle(handle_), 0, nullptr, FILE_BEGIN) != 0) {
    return bytes;
  }
  char buffer[4096];
  DWORD got = 0;
  // A successful read of 0 bytes is the end of the file.
  while (ReadFile(Handle(handle_), buffer, sizeof(buffer), &got, nullptr) &&
         got != 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

void HeldReader::Close() {
  if (is_open()) CloseHandle(Handle(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

#else

// POSIX open() takes no share mode, so the sharing has no effect here.
HeldReader::HeldReader(const std::filesystem::path& path,
                       ReaderSharing /*sharing*/)
    : handle_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

bool HeldReader::is_open() const { return handle_ >= 0; }

std::string HeldReader::ReadAll() const {
  std::string bytes;
  char buffer[4096];
  // pread takes its own offset, so no rewind is needed: 5000 bytes arrive as 4096 at 0, 904 at
  // 4096, then 0 at 5000. A closed reader's -1 fails at once, giving an empty string.
  for (off_t at = 0;;) {
    const ssize_t got =
        pread(static_cast<int>(handle_), buffer, sizeof(buffer), at);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return bytes;
}

void HeldReader::Close() {
  if (is_open()) close(static_cast<int>(handle_));
  // Makes a second Close(), such as the destructor's, do nothing.
  handle_ = -1;
}

#endif

HeldReader::~HeldReader() { Close(); }

}  // namespace setup_processes
