#!/usr/bin/env bash
# Shows a hit on a machine where nothing holds Vellicor.dll: starts a process
# that loads a library of that name, runs the tool, says what it reported,
# ends the process and runs the tool once more.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}"
build_preset native --target setup-processes demo-holder demo_module \
  >/dev/null

work=$(mktemp -d)
holder_pid=
cleanup() {
  if [ -n "$holder_pid" ]; then
    kill -KILL "$holder_pid" 2>/dev/null || true
    wait "$holder_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The demo's holder (demo/holder.cc): it loads the library named on its
# command line, says "ready" and holds it until its input ends. The report
# shows it by its image name.
mkdir -p "$work/Orv" "$work/tmp"
cp build/native/demo/demo-holder "$work/demo-holder"
cp build/native/demo/libdemo_module.so "$work/Orv/Vellicor.dll"
mkfifo "$work/input"
"$work/demo-holder" "$work/Orv/Vellicor.dll" <"$work/input" \
  >"$work/holder-output" 2>&1 &
holder_pid=$!
exec 3>"$work/input"
if ! wait_for_line "$work/holder-output" ready "$holder_pid"; then
  cat "$work/holder-output" >&2
  echo "the holder did not start" >&2
  exit 1
fi
echo "started demo-holder (pid $holder_pid), holding a library named Vellicor.dll"

# A temporary directory of the demo's own, so that the report of an earlier
# run in the real one stays as it was; it goes when the demo ends, so its
# reports are told in words and kept nowhere.
run_tool() {
  local status=0
  TMPDIR=$work/tmp build/native/setup-processes || status=$?
  echo "exit code: $status"
  describe_report "$work/tmp/$REPORT_NAME"
}

echo
echo "--- the tool, with a temporary directory of the demo's own"
run_tool

exec 3>&-
wait "$holder_pid" || true
holder_pid=
echo
echo "--- demo-holder ended; the tool again"
run_tool
