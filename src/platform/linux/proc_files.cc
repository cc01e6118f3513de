// Reading what the platform calls need from /proc; the parsing is elsewhere.
#include "platform/linux/proc_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace setup_processes {
namespace {

// Every path is looked up from here, which spares the walk from the root.
int ProcDirectory() {
  static const int directory =
      open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return directory;
}

// "PID/entry", relative to /proc: short enough to need no allocation.
std::string ProcPath(DWORD id, const char* entry) {
  return std::to_string(id) + '/' + entry;
}

ssize_t ReadRetrying(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool ReadSmallFile(DWORD id, const char* entry, std::string& text) {
  const int fd = openat(ProcDirectory(), ProcPath(id, entry).c_str(),
                        O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[256];
  const ssize_t got = ReadRetrying(fd, buffer, sizeof(buffer));
  close(fd);
  if (got < 0) return false;
  text.assign(buffer, static_cast<std::size_t>(got));
  return true;
}

// The kernel marks an unlinked executable with a suffix that a file may also
// really end in; the link count says which it is.
bool ExecutableIsUnlinked(DWORD id) {
  struct stat status;
  return fstatat(ProcDirectory(), ProcPath(id, "exe").c_str(), &status, 0) ==
             0 &&
         status.st_nlink == 0;
}

}  // namespace

bool ListProcessIds(std::vector<DWORD>& ids) {
  ids.clear();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (const dirent* entry = readdir(proc)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    DWORD id = 0;
    for (; *name >= '0' && *name <= '9'; ++name) id = id * 10 + (*name - '0');
    if (*name == 0) ids.push_back(id);
  }
  closedir(proc);
  std::sort(ids.begin(), ids.end());
  return true;
}

bool ReadImageName(DWORD id, std::string& name) {
  char target[4096];
  const ssize_t length = readlinkat(
      ProcDirectory(), ProcPath(id, "exe").c_str(), target, sizeof(target));
  if (length > 0 && static_cast<std::size_t>(length) < sizeof(target)) {
    std::string_view path(target, static_cast<std::size_t>(length));
    // The name it was started under, not one the kernel decorated.
    if (WithoutDeletedSuffix(path).size() != path.size() &&
        ExecutableIsUnlinked(id)) {
      path = WithoutDeletedSuffix(path);
    }
    name.assign(LastPathComponent(path));
    return true;
  }
  if (!ReadSmallFile(id, "comm", name)) return false;
  name.assign(KernelProcessName(name));
  return true;
}

bool ReadCreationTime(DWORD id, std::uint64_t& creation_time) {
  std::string stat;
  std::uint64_t ticks = 0;
  // The fields before the start time fit in a few hundred bytes, whatever
  // the name holds (the kernel keeps 15 bytes of it).
  if (!ReadSmallFile(id, "stat", stat) || !ProcessStartTicks(stat, ticks)) {
    return false;
  }
  // The boot time, once: it does not change while the system runs.
  static std::uint64_t boot = 0;
  if (boot == 0) {
    const int fd = openat(ProcDirectory(), "stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ReadRetrying(fd, buffer, sizeof(buffer))) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (got < 0 || !BootTimeSeconds(text, boot)) {
      boot = 0;
      return false;
    }
  }
  const long per_second = sysconf(_SC_CLK_TCK);
  if (per_second <= 0) return false;
  creation_time =
      CreationFileTime(boot, ticks, static_cast<std::uint64_t>(per_second));
  return true;
}

bool ReadMappedModules(DWORD id, MappedModuleList& modules) {
  modules.Clear();
  const int fd = openat(ProcDirectory(), ProcPath(id, "maps").c_str(),
                        O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A read gives the whole lines that fit in a page, more only for a longer
  // line: room for the longest (PATH_MAX bytes escaped to four each) and
  // the unfinished line kept from the read before.
  char buffer[64 * 1024];
  std::size_t kept = 0;
  bool readable = true;
  for (;;) {
    const ssize_t got = ReadRetrying(fd, buffer + kept, sizeof(buffer) - kept);
    if (got < 0) {
      readable = false;
      break;
    }
    if (got == 0) break;
    const std::size_t end = kept + static_cast<std::size_t>(got);
    std::size_t line_start = 0;
    for (;;) {
      const void* newline =
          std::memchr(buffer + line_start, '\n', end - line_start);
      if (newline == nullptr) break;
      const std::size_t line_end = static_cast<const char*>(newline) - buffer;
      modules.AddMapsLine(
          std::string_view(buffer + line_start, line_end - line_start));
      line_start = line_end + 1;
    }
    kept = end - line_start;
    if (kept == sizeof(buffer)) {
      // Cannot happen with the kernel's lines; taken whole rather than stuck.
      modules.AddMapsLine(std::string_view(buffer, kept));
      kept = 0;
    } else {
      std::memmove(buffer, buffer + line_start, kept);
    }
  }
  if (readable && kept != 0)
    modules.AddMapsLine(std::string_view(buffer, kept));
  close(fd);
  return readable;
}

}  // namespace setup_processes
