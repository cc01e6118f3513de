// Deleting, opening and writing files: the calls the report is written with.
#include "platform/linux/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/answers/text_answers.h"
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

// Only what the report needs: writing, to a new file or to the one at the
// name. A new file fails for anything at the name, a symbolic link too; an
// existing one is opened only when the name is no symbolic link, and without
// waiting on a pipe, so the caller's check of the handle sees what it is,
// and only when it is the caller's own file that no one else may write: in
// a shared directory (a sticky /tmp) another user may have put a file at
// the name, to read or empty what is written there, as Windows' permissions
// would not let it. The caller then removes the name and creates the file
// anew. The sharing mode is Windows' concern, since Linux locks nobody out.
HANDLE CreateFileW(const WCHAR* file_name, DWORD desired_access,
                   DWORD /*share_mode*/, void* security_attributes,
                   DWORD creation_disposition, DWORD /*flags_and_attributes*/,
                   HANDLE template_file) {
  if ((desired_access & ~FILE_READ_ATTRIBUTES) != GENERIC_WRITE ||
      security_attributes != nullptr || template_file != nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  if (creation_disposition == CREATE_NEW) {
    flags |= O_CREAT | O_EXCL;
  } else if (creation_disposition == OPEN_EXISTING) {
    flags |= O_NONBLOCK;
  } else {
    return INVALID_HANDLE_VALUE;
  }
  const int fd = open(Utf16ToUtf8(file_name).c_str(), flags, 0666);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat status {};
  if (creation_disposition == OPEN_EXISTING &&
      (fstat(fd, &status) != 0 || status.st_uid != geteuid() ||
       (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return FileHandle(fd);
}

BOOL GetFileInformationByHandle(HANDLE file,
                                BY_HANDLE_FILE_INFORMATION* file_information) {
  struct stat status {};
  if (!IsFileHandle(file) || fstat(Descriptor(file), &status) != 0) {
    return FALSE;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // A link is never opened itself here, so it has no attribute of its own.
  if (S_ISREG(status.st_mode)) {
    information.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  } else if (S_ISDIR(status.st_mode)) {
    information.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    information.dwFileAttributes = FILE_ATTRIBUTE_DEVICE;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  information.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  information.nFileSizeLow = static_cast<DWORD>(size);
  information.nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  const auto index = static_cast<std::uint64_t>(status.st_ino);
  information.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information.nFileIndexLow = static_cast<DWORD>(index);
  information.dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
  *file_information = information;
  return TRUE;
}

// The kernel's own path of the open file; one that was removed since ends
// in " (deleted)", which no name a caller built matches.
DWORD GetFinalPathNameByHandleW(HANDLE file, WCHAR* file_path,
                                DWORD file_path_length, DWORD flags) {
  if (!IsFileHandle(file) ||
      flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    return 0;
  }
  const std::string link = "/proc/self/fd/" + std::to_string(Descriptor(file));
  std::string target(4096, '\0');
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return 0;
  }
  target.resize(static_cast<std::size_t>(length));
  return AnswerPath(Utf8ToUtf16(target), file_path_length, file_path);
}

// Linux has no short names: the path as it is, when there is something at it.
DWORD GetLongPathNameW(const WCHAR* short_path, WCHAR* long_path,
                       DWORD buffer_length) {
  const std::u16string path(short_path);
  struct stat status {};
  if (lstat(Utf16ToUtf8(path).c_str(), &status) != 0) return 0;
  return AnswerPath(path, buffer_length, long_path);
}

BOOL SetFileInformationByHandle(HANDLE file,
                                FILE_INFO_BY_HANDLE_CLASS information_class,
                                void* file_information, DWORD buffer_size) {
  if (!IsFileHandle(file) || information_class != FileEndOfFileInfo ||
      buffer_size < sizeof(FILE_END_OF_FILE_INFO)) {
    return FALSE;
  }
  const auto* end = static_cast<const FILE_END_OF_FILE_INFO*>(file_information);
  const LONGLONG size = end->EndOfFile.QuadPart;
  if (size < 0) return FALSE;
  int status = 0;
  do {
    status = ftruncate(Descriptor(file), static_cast<off_t>(size));
  } while (status != 0 && errno == EINTR);
  return status == 0 ? TRUE : FALSE;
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
