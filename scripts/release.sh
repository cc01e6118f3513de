#!/usr/bin/env bash
# Builds both Windows programs from clean trees and packs them, signed when a
# key is given, into dist/setup-processes-<version>-windows.zip.
#
#   bash scripts/release.sh
#
# SOURCE_DATE_EPOCH sets the time that the zip and a signature carry; it
# defaults to the commit's time, so one commit always gives the same bytes.
# SETUP_PROCESSES_SIGN_PKCS12 (a PKCS#12 file) and
# SETUP_PROCESSES_SIGN_PASSWORD_FILE (a file holding its password) sign the
# programs with Authenticode, SHA-256; without them the release is unsigned.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

started=$SECONDS
checkout=$(pwd -P)
# The environment of the build must not leak into its bytes.
export LC_ALL=C TZ=UTC
umask 022

fail() {
  echo "release: $*" >&2
  exit 1
}

# An earlier zip of this version goes first, so that a run that fails
# leaves none behind to be taken for this one.
version=$(sed -n 's/^project(setup-processes VERSION \([0-9.]*\).*/\1/p' \
  CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt names no project version"
zip=dist/setup-processes-$version-windows.zip
rm -f "$zip" "$zip.new"

# --- What the release holds ---------------------------------------------------

# The builds: preset, the directory in the zip.
readonly BUILDS=("win32-release x86" "win64-release x64")
# Files of each build, beside its program when the build made them.
readonly BUILD_FILES=(installer/msi/setup-processes-msi.dll)
# The kits' DLLs that carry both builds of the tool, which the x64 build
# links for both bitnesses: architecture, file of that build, directory in
# the zip. Every one must be there.
readonly KIT_FILES=(
  "x86 installer/nsis/plugins/x86-unicode/CollidingProcesses.dll nsis/Plugins/x86-unicode"
  "x64 installer/nsis/plugins/amd64-unicode/CollidingProcesses.dll nsis/Plugins/amd64-unicode"
  "x86 installer/inno/x86/setup-processes-inno.dll inno"
)
# Files of the checkout that every release carries at its top: the terms it
# ships under, and the notices that the statically linked runtimes ask for.
readonly LEGAL_FILES=(LICENSE THIRD-PARTY-NOTICES.txt)
# The pages that travel with the kits, which every release carries: the
# includes name them, so a zip without them would send readers nowhere.
readonly DOC_FILES=(docs/protocol.md docs/nsis.md docs/msi.md docs/inno.md)
# Files of the checkout taken when present: directory in the zip, pattern.
readonly CHECKOUT_FILES=(
  "docs/pictures docs/pictures/*.png"
  "nsis installer/nsis/*.nsh"
  "nsis installer/nsis/example.nsi"
  "msi installer/msi/*.wxi"
  "msi installer/msi/example.wxs"
  "inno installer/inno/*.iss"
)

# --- Signing ------------------------------------------------------------------

signing=
key=${SETUP_PROCESSES_SIGN_PKCS12:-}
password_file=${SETUP_PROCESSES_SIGN_PASSWORD_FILE:-}
if [ -n "$key$password_file" ]; then
  if [ -z "$key" ] || [ -z "$password_file" ]; then
    fail "signing needs both SETUP_PROCESSES_SIGN_PKCS12 and" \
      "SETUP_PROCESSES_SIGN_PASSWORD_FILE"
  fi
  for secret in "$key" "$password_file"; do
    if [ ! -f "$secret" ] || [ ! -r "$secret" ]; then fail "cannot read $secret"; fi
    # A key inside the checkout is one "git add" away from the repository.
    case $(realpath "$secret") in
      "$checkout"/*) fail "keep $secret outside the checkout" ;;
    esac
    # Anyone else who may read the key or its password may sign as us.
    [ $(($(stat -c '%#a' "$secret") & 077)) -eq 0 ] ||
      fail "others than its owner may read or write $secret:" \
        "chmod go= it, then run the release again"
  done
  signing=1
fi

# Authenticode, SHA-256. The password goes by file, never on a command line
# that ps shows; the signing time is the release's, so that one key and one
# commit give one signed program.
sign_program() {
  local program=$1 log=build/release-sign.log
  osslsigncode sign -pkcs12 "$key" -readpass "$password_file" -h sha256 \
    -n setup-processes -time "$SOURCE_DATE_EPOCH" \
    -in "$program" -out "$program.signed" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "signing $program failed"
  }
  mv "$program.signed" "$program"
}

# --- Build --------------------------------------------------------------------

if [ -n "$signing" ]; then
  ensure_packages "${RELEASE_PACKAGES[@]}" "${SIGNING_PACKAGES[@]}"
else
  ensure_packages "${RELEASE_PACKAGES[@]}"
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
  fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH"
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
  echo "warning: the checkout has changes that are not committed;" \
    "this release is not the commit's"
fi

stage=build/release-stage
rm -rf "$stage"
mkdir -p "$stage" dist
for build in "${BUILDS[@]}"; do
  read -r preset arch <<<"$build"
  tree=build/${preset#*-}-${preset%-*}
  rm -rf "$tree"
  echo "building $arch ($preset) in $tree"
  log=build/$preset.log
  {
    cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(build_jobs)"
  } >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    fail "the $arch build failed; its log is $log"
  }
  this_version=$(cat "$tree/release/version")
  [ "$version" = "$this_version" ] ||
    fail "the $arch build's version is $this_version, not $version"

  mkdir -p "$stage/$arch"
  cp "$tree/setup-processes.exe" "$stage/$arch/"
  for file in "${BUILD_FILES[@]}"; do
    [ ! -f "$tree/$file" ] || cp "$tree/$file" "$stage/$arch/"
  done

  # Nothing ships that the image checks refuse.
  objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$tree/CMakeCache.txt")
  objcopy=$(sed -n 's/^CMAKE_OBJCOPY:FILEPATH=//p' "$tree/CMakeCache.txt")
  check_program_image "$objdump" "$objcopy" \
    "$stage/$arch/setup-processes.exe" "$(pe_machine_of "$arch")" ||
    fail "$arch/setup-processes.exe fails the image check"
  for program in "$stage/$arch"/*; do
    check_clean_image "$objdump" "$program" "$checkout" ||
      fail "${program#"$stage/"} is not clean"
  done
done
kit_programs=()
for entry in "${KIT_FILES[@]}"; do
  read -r arch file directory <<<"$entry"
  [ -f "build/release-win64/$file" ] || fail "the x64 build made no $file"
  mkdir -p "$stage/$directory"
  cp "build/release-win64/$file" "$stage/$directory/"
  program=$stage/$directory/${file##*/}
  kit_programs+=("$program")
  # The image of the bitness it is for: the 32-bit one is the 32-bit
  # build's code, linked in the x64 build.
  case $arch in
    x86) tree=build/release-win32 format=pei-i386 ;;
    *) tree=build/release-win64 format=pei-x86-64 ;;
  esac
  objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$tree/CMakeCache.txt")
  "$objdump" -f "$program" | grep -q "file format $format\$" ||
    fail "${program#"$stage/"} is not an $arch image"
  check_clean_image "$objdump" "$program" "$checkout" ||
    fail "${program#"$stage/"} is not clean"
done
cp build/release-win32/release/README.txt "$stage/README.txt"
for file in "${LEGAL_FILES[@]}"; do
  [ -f "$file" ] || fail "$file is missing: no release ships without it"
  cp "$file" "$stage/"
done
mkdir -p "$stage/docs"
for file in "${DOC_FILES[@]}"; do
  [ -f "$file" ] || fail "$file is missing: no release ships without it"
  cp "$file" "$stage/docs/"
done

for entry in "${CHECKOUT_FILES[@]}"; do
  read -r directory pattern <<<"$entry"
  # The pattern is ours, so its expansion is wanted here; a name without a
  # wildcard stays as it is, so each is checked.
  for file in $pattern; do
    [ -f "$file" ] || continue
    mkdir -p "$stage/$directory"
    cp "$file" "$stage/$directory/"
  done
done

# --- Sign, sum, pack ----------------------------------------------------------

if [ -n "$signing" ]; then
  for program in "$stage"/x86/* "$stage"/x64/* "${kit_programs[@]}"; do
    sign_program "$program"
    echo "signed: ${program#"$stage/"}"
  done
else
  echo "unsigned: SETUP_PROCESSES_SIGN_PKCS12 and" \
    "SETUP_PROCESSES_SIGN_PASSWORD_FILE are not set"
fi

# Every file but the sums themselves, in the byte order of their names.
(
  cd "$stage"
  find . -type f ! -path ./SHA256SUMS -printf '%P\n' | sort |
    xargs -d '\n' sha256sum >SHA256SUMS
)

# Debian's own Python, not whichever one comes first on PATH.
/usr/bin/python3 scripts/release_zip.py "$stage" "$zip.new" "$SOURCE_DATE_EPOCH"
mv "$zip.new" "$zip"

echo "SHA256SUMS:"
sed 's/^/  /' "$stage/SHA256SUMS"
echo "$zip: $(stat -c %s "$zip") bytes," \
  "SHA-256 $(sha256sum "$zip" | cut -d' ' -f1)"
# What each program and DLL weighs, as the zip holds it: the release's test
# holds them to their limits, and the log shows a change between releases.
(
  cd "$stage"
  find . -type f \( -name '*.exe' -o -name '*.dll' \) -printf '%P %s\n' |
    LC_ALL=C sort | while read -r name bytes; do
    echo "size: $name $bytes bytes ($((bytes / 1024)) KiB)"
  done
)
size() { stat -c %s "$stage/$1/setup-processes.exe"; }
echo "programs: x86 $(size x86) bytes, x64 $(size x64) bytes;" \
  "$([ -n "$signing" ] && echo signed || echo unsigned);" \
  "$((SECONDS - started)) s"
