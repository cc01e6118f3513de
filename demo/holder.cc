// The demo's holder: loads the library named on its command line, says
// "ready" and keeps it loaded until its standard input ends.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  if (dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  // Input rather than a signal ends it: the demo closes its end, also when
  // it is interrupted, and the holder goes without being killed.
  char unit;
  while (read(STDIN_FILENO, &unit, 1) > 0) {
  }
  return 0;
}
