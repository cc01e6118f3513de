#!/usr/bin/env bash
# What the NSIS kit adds to an installer: makensis builds one small Unicode
# installer twice with solid LZMA, without the kit and with it (the include
# and one call), for each target, and prints the two sizes and the growth.
#
#   bash bench/nsis_growth.sh [--plugins DIR] [--include DIR] [--max BYTES]
#
# DIR of --plugins holds x86-unicode\ and amd64-unicode\ as the release zip's
# nsis/Plugins does (the default: the last release's, in
# build/release-stage/nsis/Plugins); --include the folder of
# CollidingProcesses.nsh (installer/nsis). With --max it fails when either
# target grows by more than BYTES.
set -euo pipefail
# The folders given are taken from where it was started.
plugins='' include='' max=
while [ $# -gt 0 ]; do
  case $1 in
    --plugins) plugins=$(realpath "$2") ;;
    --include) include=$(realpath "$2") ;;
    --max) max=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
cd "$(dirname "$0")/.."
source scripts/lib.sh
plugins=${plugins:-$PWD/build/release-stage/nsis/Plugins}
include=${include:-$PWD/installer/nsis}
ensure_packages "${NSIS_PACKAGES[@]}"
for target in x86-unicode amd64-unicode; do
  if [ ! -f "$plugins/$target/CollidingProcesses.dll" ]; then
    echo "no $plugins/$target/CollidingProcesses.dll:" \
      "run scripts/release.sh first, or give --plugins" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same installer both times; the kit's call and what it needs come in
# only where WITH_KIT is defined.
cat >"$work/installer.nsi" <<'NSIS'
Unicode true
SetCompressor /SOLID lzma
OutFile "${OUTFILE}"
Name "Growth"
RequestExecutionLevel user
Page instfiles
!ifdef WITH_KIT
  !include "CollidingProcesses.nsh"
  Function OnCollidingProcess
    Exch $0
    DetailPrint "close $0"
    Pop $0
  FunctionEnd
  Function .onInit
    ${FindCollidingProcesses} $0 OnCollidingProcess
  FunctionEnd
!endif
Section
  DetailPrint "installed"
SectionEnd
NSIS

failed=0
for target in x86-unicode amd64-unicode; do
  for kind in without with; do
    defines=(-DOUTFILE="$work/$kind-$target.exe")
    [ "$kind" = without ] || defines+=(-DWITH_KIT
      -DSETUP_PROCESSES_NSIS_PLUGINS="$plugins"
      "-X!addincludedir \"$include\"")
    makensis -V2 -WX "-XTarget $target" "${defines[@]}" \
      "$work/installer.nsi" >"$work/makensis.log" 2>&1 || {
      cat "$work/makensis.log" >&2
      echo "makensis failed for $target, $kind the kit" >&2
      exit 1
    }
  done
  without=$(stat -c %s "$work/without-$target.exe")
  with=$(stat -c %s "$work/with-$target.exe")
  growth=$((with - without))
  echo "NSIS $target, solid LZMA: $without bytes without the kit," \
    "$with with it: grows by $growth bytes" \
    "($(awk -v b="$growth" 'BEGIN { printf "%.1f", b / 1024 }') KiB)"
  if [ -n "$max" ] && [ "$growth" -gt "$max" ]; then
    echo "NSIS $target grows by more than $max bytes" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ]
