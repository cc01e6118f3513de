#!/usr/bin/env bash
# Configures and builds the given CMake presets together with the builds they
# need, in order: the x64 build's tests and kit packages take the 32-bit
# build's programs, so "win64" builds "win32" first.
#
#   bash scripts/build.sh PRESET... [-- BUILD-OPTION...]
#
# Options after "--" go to every "cmake --build" (e.g. --target NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

presets=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  [ "$1" != win64 ] || [[ " ${presets[*]} " == *" win32 "* ]] ||
    presets+=(win32)
  [[ " ${presets[*]} " == *" $1 "* ]] || presets+=("$1")
  shift
done
[ $# -eq 0 ] || shift
[ ${#presets[@]} -gt 0 ] || {
  echo "usage: build.sh PRESET... [-- BUILD-OPTION...]" >&2
  exit 2
}
for preset in "${presets[@]}"; do
  build_preset "$preset" "$@"
done
