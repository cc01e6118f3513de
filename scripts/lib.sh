# Shared helpers of the build and test scripts; sourced, never run.
# shellcheck shell=bash

# Installs the Debian packages that are missing, with apt-get as root. An
# "arch:i386" suffix adds the i386 architecture first.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
    SETUP_PROCESSES_APT_UPDATED=
  fi
  # Waits for another apt on the machine to finish instead of failing at once.
  local apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900)
  if [ -z "${SETUP_PROCESSES_APT_UPDATED:-}" ]; then
    "${apt[@]}" update -q
    SETUP_PROCESSES_APT_UPDATED=1
  fi
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q \
    --no-install-recommends "${missing[@]}"
}

# Not "jobs": that would hide the shell's builtin of the name.
build_jobs() { nproc 2>/dev/null || echo 2; }

# Runs the tests of a CMake preset, then notes every GoogleTest case that
# skipped, with its reason, in $SETUP_PROCESSES_SKIP_LOG (when set), for the
# test script's summary: ctest counts a skip as a pass.
run_ctest() {
  local preset=$1
  shift
  local status=0
  ctest --preset "$preset" -j "$(build_jobs)" "$@" || status=$?
  local log="build/$preset/Testing/Temporary/LastTest.log"
  if [ -n "${SETUP_PROCESSES_SKIP_LOG:-}" ] && [ -f "$log" ]; then
    skipped_cases "$preset" <"$log" >>"$SETUP_PROCESSES_SKIP_LOG"
  fi
  return "$status"
}

# Reads test output; prints "PRESET: Suite.Case: reason" for each skipped
# case. GoogleTest prints the reason on the lines between "file:line: Skipped"
# and the case's "[  SKIPPED ] Suite.Case (N ms)".
skipped_cases() {
  tr -d '\r' | awk -v preset="$1" '
    / Skipped$/ { reason = ""; in_reason = 1; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      sub(/^ +/, "", reason)
      print preset ": " $4 ": " (reason == "" ? "no reason given" : reason)
      in_reason = 0
      next
    }
    /^\[/ { in_reason = 0 }
    in_reason && NF { reason = reason " " $0 }'
}

# Says in words what a report at that path means: it holds, in UTF-16LE,
# the image name of each process that has Vellicor.dll loaded, once each.
describe_report() {
  local report=$1 names count
  if [ ! -f "$report" ]; then
    echo "no report at $report: the tool could not write it there"
    return 1
  fi
  echo "report: $report ($(stat -c %s "$report") bytes)"
  names=$(iconv -f UTF-16LE -t UTF-8 "$report")
  if [ -z "$names" ]; then
    echo "no running process holds Vellicor.dll" \
      "(of the processes this user may inspect)"
    return 0
  fi
  count=$(printf '%s\n' "$names" | wc -l)
  local noun="image names"
  [ "$count" -eq 1 ] && noun="image name"
  echo "Vellicor.dll is held by running processes of $count $noun" \
    "(processes that share a name make one line):"
  printf '%s\n' "$names" | sed 's/^/  /'
}

# The packages of the native build and of the 32-bit Windows build.
NATIVE_PACKAGES=(cmake g++ make googletest)
# The tests run in a 64-bit prefix (with 32-bit support), as on 64-bit Windows.
WIN32_PACKAGES=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
  wine64)
# clang's sanitizer runtimes and libFuzzer, and valgrind for the native program.
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
MEMCHECK_PACKAGES=(valgrind)
# The x64 Windows build; its mixed-bitness test also needs wine64's prefix.
WIN64_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64)
# The release: both cross toolchains and the zip's packer; signing adds
# osslsigncode, and the release's test clones and makes a throwaway key.
RELEASE_PACKAGES=(cmake make git python3 g++-mingw-w64-i686-posix
  binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
SIGNING_PACKAGES=(osslsigncode)
RELEASE_TEST_PACKAGES=(openssl)
# makensis, which builds the NSIS kit's installers in the x64 build.
NSIS_PACKAGES=(nsis)
# The MSI kit's example packages, which the x64 build makes with wixl.
MSI_PACKAGES=(wixl)
# The Inno Setup kit's setups show a window even when silent: an X server.
# (Inno Setup's compiler itself comes from npm, into build/.)
INNO_PACKAGES=(xvfb)
