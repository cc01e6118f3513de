// Deleting, creating and writing files: the calls the report is written with.
#include "platform/linux/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/utf16.h"

namespace setup_processes {
namespace {

HANDLE FileHandle(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(fd) << 1 | 1);
}

int Descriptor(HANDLE file) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(file) >> 1);
}

}  // namespace

bool IsFileHandle(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE &&
         (reinterpret_cast<std::uintptr_t>(handle) & 1) != 0;
}

BOOL CloseFileHandle(HANDLE file) {
  // Linux closes the descriptor even when close reports an error.
  return close(Descriptor(file)) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileW(const WCHAR* file_name) {
  return unlink(Utf16ToUtf8(file_name).c_str()) == 0 ? TRUE : FALSE;
}

// Only what the report needs: a new file for writing. Anything at the name,
// a symbolic link too, makes it fail; the sharing mode is Windows' concern,
// since Linux locks nobody out.
HANDLE CreateFileW(const WCHAR* file_name, DWORD desired_access,
                   DWORD /*share_mode*/, void* security_attributes,
                   DWORD creation_disposition, DWORD /*flags_and_attributes*/,
                   HANDLE template_file) {
  if (desired_access != GENERIC_WRITE || security_attributes != nullptr ||
      creation_disposition != CREATE_NEW || template_file != nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  const int fd =
      open(Utf16ToUtf8(file_name).c_str(),
           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd < 0 ? INVALID_HANDLE_VALUE : FileHandle(fd);
}

// All the bytes or a failure: a short write, as at a file size limit, is
// continued until the system refuses.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write,
               DWORD* bytes_written, void* overlapped) {
  if (!IsFileHandle(file) || overlapped != nullptr) return FALSE;
  const auto* bytes = static_cast<const char*>(buffer);
  DWORD written = 0;
  while (written < bytes_to_write) {
    const ssize_t got =
        write(Descriptor(file), bytes + written, bytes_to_write - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    written += static_cast<DWORD>(got);
  }
  if (bytes_written != nullptr) *bytes_written = written;
  return written == bytes_to_write ? TRUE : FALSE;
}

}  // namespace setup_processes
