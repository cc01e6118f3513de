# Shared helpers of the build and test scripts; sourced, never run.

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
  if [ -z "${SETUP_PROCESSES_APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get update -q
    SETUP_PROCESSES_APT_UPDATED=1
  fi
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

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
# The MSI kit's example packages, which the x64 build makes with wixl.
MSI_PACKAGES=(wixl)
