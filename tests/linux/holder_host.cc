// A process for the end-to-end tests: loads the shared objects named on its
// command line, says "ready", and holds them until its input ends.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL) == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 2;
    }
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char unit;
  while (read(STDIN_FILENO, &unit, 1) > 0) {
  }
  return 0;
}
