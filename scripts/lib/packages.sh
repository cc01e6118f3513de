# Debian packages: which ones each build needs, and installing the missing
# ones quietly; sourced by scripts/lib.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034  # the package lists are read by the scripts

# apt's own output goes to this log; the console gets one line per install.
SETUP_PROCESSES_APT_LOG=${SETUP_PROCESSES_APT_LOG:-$(realpath -m \
  "$(dirname "${BASH_SOURCE[0]}")/../../build/apt.log")}

# Installs the Debian packages that are missing, with apt-get as root. An
# "arch:i386" suffix adds the i386 architecture first.
#
# The package lists are fetched at most once: once per shell, or once per
# run of the test command, which exports SETUP_PROCESSES_APT_STAMP (a file
# that exists once they are fetched) to its stages. Architectures named in
# SETUP_PROCESSES_APT_ARCHITECTURES are added before that one fetch, so
# that a later stage's i386 package needs no second one.
#
# With SETUP_PROCESSES_LIST_PACKAGES set, it prints the packages instead, one
# a line, and ends the script: the test command asks every stage so, and
# installs them all before it starts the stages side by side.
ensure_packages() {
  if [ -n "${SETUP_PROCESSES_LIST_PACKAGES:-}" ]; then
    printf '%s\n' "$@"
    exit 0
  fi
  local missing=() package
  for package in "$@"; do
    # Lists of two builds may name a package twice.
    [[ " ${missing[*]} " == *" $package "* ]] && continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local architectures=()
  read -ra architectures <<<"${SETUP_PROCESSES_APT_ARCHITECTURES:-}"
  printf '%s\n' "${missing[@]}" | grep -q ':i386$' && architectures+=(i386)
  local architecture
  for architecture in "${architectures[@]}"; do
    [ "$architecture" = "$(dpkg --print-architecture)" ] && continue
    dpkg --print-foreign-architectures | grep -qx "$architecture" && continue
    "${sudo[@]}" dpkg --add-architecture "$architecture"
    SETUP_PROCESSES_APT_UPDATED=
    [ -z "${SETUP_PROCESSES_APT_STAMP:-}" ] || rm -f "$SETUP_PROCESSES_APT_STAMP"
  done
  mkdir -p "$(dirname "$SETUP_PROCESSES_APT_LOG")"
  # Waits for another apt on the machine to finish instead of failing at once.
  local apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900)
  echo "installing: ${missing[*]} (apt's output: $SETUP_PROCESSES_APT_LOG)"
  if [ -z "${SETUP_PROCESSES_APT_UPDATED:-}" ] &&
    { [ -z "${SETUP_PROCESSES_APT_STAMP:-}" ] ||
      [ ! -e "$SETUP_PROCESSES_APT_STAMP" ]; }; then
    "${apt[@]}" update -q >>"$SETUP_PROCESSES_APT_LOG" 2>&1 ||
      apt_failed "updating the package lists"
    SETUP_PROCESSES_APT_UPDATED=1
    [ -z "${SETUP_PROCESSES_APT_STAMP:-}" ] || : >"$SETUP_PROCESSES_APT_STAMP"
  fi
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q \
    --no-install-recommends "${missing[@]}" >>"$SETUP_PROCESSES_APT_LOG" 2>&1 ||
    apt_failed "installing ${missing[*]}"
}

apt_failed() {
  tail -n 20 "$SETUP_PROCESSES_APT_LOG" >&2
  echo "apt-get failed $1; the whole output is in $SETUP_PROCESSES_APT_LOG" >&2
  return 1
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
# makensis, which builds the NSIS kit's installers in the x64 build; the
# closing cases' windowed holders need an X server.
NSIS_PACKAGES=(nsis xvfb)
# The MSI kit's example packages, which the x64 build makes with wixl; an X
# server for the closing cases' windowed holders.
MSI_PACKAGES=(wixl xvfb)
# The Inno Setup kit's setups show a window even when silent: an X server.
# (Inno Setup's compiler itself comes from npm, into build/.) The kits'
# cases of a person's choices also press keys in their dialogs.
INNO_PACKAGES=(xvfb xdotool)
# The kit pages' pictures (scripts/pictures.sh, no stage of the test
# command): an X server, a screenshot, a way to find a window by name and
# press its keys, and Wine's fonts (its title bar's glyphs among them).
PICTURE_PACKAGES=(xvfb imagemagick xdotool fonts-wine)
# The lint stage's checker of every shell script.
LINT_PACKAGES=(shellcheck)
