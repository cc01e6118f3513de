#!/usr/bin/env bash
# Builds the Windows program, runs it under Wine and says what its report
# means.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(build_jobs)" >/dev/null
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# A copy of the 64-bit template prefix that the tests share; it is made the
# first time, which takes Wine a while.
driver=tests/wine/end_to_end_test.sh
bash "$driver" --make-template build/wine-prefixes/win64 win64
bash "$driver" --clone-prefix build/wine-prefixes/win64 build/win32/wine-run-prefix
export WINEPREFIX="$PWD/build/win32/wine-run-prefix"
status=0
wine build/win32/setup-processes.exe || status=$?
echo "exit code: $status"
# The template recorded where %TMP% lies in the prefix.
report=$WINEPREFIX/$(cat build/wine-prefixes/win64/temp-dir)/OrvInstallerCollidingProcesses.txt
describe_report "$report"
