#!/usr/bin/env bash
# Builds the Windows program, runs it under Wine and says what its report
# means.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target setup-processes -j "$(build_jobs)" \
  >/dev/null
wine_quietly
# A clone of the 64-bit template prefix that the tests share (made the first
# time, which takes Wine a while), private to this run: its %TMP% holds only
# what this run wrote. It lies under build/ for the hard links to the
# template's files, and goes with everything it ran when the run ends.
template=$PWD/build/wine-prefixes/win64
echo "preparing a Wine prefix (the first time takes a minute)"
make_template "$template" win64
work=$(mktemp -d "$PWD/build/wine-run.XXXXXX")
# make_template sets a WINEPREFIX of its own, in a subshell: this one stays.
# shellcheck disable=SC2031
export WINEPREFIX=$work/prefix
trap 'end_wine_prefix "$WINEPREFIX" || true; rm -rf "$work"' EXIT
clone_template "$template" "$WINEPREFIX"
report=$WINEPREFIX/$(template_temp_dir "$template")/$REPORT_NAME
rm -f "$report"
status=0
wine build/win32/setup-processes.exe || status=$?
echo "exit code: $status"
# The prefix goes when the run ends; the copy stays for a look.
describe_report "$report" build/run-wine-report.txt
