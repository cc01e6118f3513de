#!/usr/bin/env bash
# The native program, run once under valgrind's memcheck: any memory error,
# any block still allocated at exit (the stand-in frees what it holds once the
# scan has closed it) and an exit code other than 0 fail the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
yield_cores
ensure_packages "${NATIVE_PACKAGES[@]}" "${MEMCHECK_PACKAGES[@]}"
# Linked dynamically, so that memcheck sees every allocation; built here too,
# so that the stage stands alone when the native stage failed or was not run.
build_preset native --target setup-processes-dynamic >/dev/null
memcheck_program=build/native/setup-processes-dynamic
memcheck_log=build/native/memcheck.log
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
status=0
TMPDIR=$temp valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=all \
  --log-file="$memcheck_log" "$memcheck_program" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$memcheck_log"
  echo "memcheck failed (exit $status)"
  exit 1
fi
stage_note "memcheck: 1 run, $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$memcheck_log" |
  sed 's/ERROR SUMMARY: //'), report of" \
  "$(stat -c %s "$temp/OrvInstallerCollidingProcesses.txt" 2>/dev/null || echo no) bytes"
