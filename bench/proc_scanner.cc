// The native benchmark's floor: the least a Linux program does to answer
// the tool's question from /proc (each process's maps read once, a holder's
// name read only for a hit), without the Windows-shaped calls in between.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

bool MapsHoldTarget(const std::string& maps) {
  static const std::string kTarget = "vellicor.dll";
  std::string folded = maps;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return folded.find(kTarget) != std::string::npos;
}

}  // namespace

// Prints "processes P read R holders H".
int main() {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 1;
  std::set<std::string> holders;
  unsigned processes = 0, read_maps = 0;
  std::string maps;
  char buffer[4096];
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    ++processes;
    const std::string base = std::string("/proc/") + entry->d_name;
    const int fd = open((base + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ++read_maps;
    maps.clear();
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
      maps.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!MapsHoldTarget(maps)) continue;
    const ssize_t length =
        readlink((base + "/exe").c_str(), buffer, sizeof(buffer) - 1);
    if (length <= 0) continue;
    const std::string exe(buffer, static_cast<std::size_t>(length));
    holders.insert(exe.substr(exe.rfind('/') + 1));
  }
  closedir(proc);
  std::printf("processes %u read %u holders %zu\n", processes, read_maps,
              holders.size());
  return 0;
}
