#!/usr/bin/env bash
# Installs whatever the tests need and runs every test stage, each in its own
# process, then sums up: skipped test cases, failed stages, and the count.
#
#   bash scripts/test.sh            every stage in scripts/stages/, in order
#   bash scripts/test.sh 10 50      only the stages whose names start so
#
# A failing stage does not stop the run: every stage builds what it needs, so
# the later ones still tell something, and one run shows every failure. The
# exit code is 0 only when every stage passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

mkdir -p build
export SETUP_PROCESSES_SKIP_LOG=$PWD/build/test-skips.log
: >"$SETUP_PROCESSES_SKIP_LOG"
# apt fetches the package lists once in this run, not once per stage; the
# Wine stages' i386 packages are known now, so their architecture comes
# before that one fetch.
export SETUP_PROCESSES_APT_STAMP=$PWD/build/apt-lists-fetched
rm -f "$SETUP_PROCESSES_APT_STAMP"
export SETUP_PROCESSES_APT_ARCHITECTURES=i386

selected() {
  local name=$1 prefix
  [ "$#" -eq 1 ] && return 0
  shift
  for prefix in "$@"; do
    [[ $name == "$prefix"* ]] && return 0
  done
  return 1
}

passed=0
failed=0
failed_names=()
interrupted=
# Ctrl-C ends the stage that runs (it gets the signal too); the run stops
# there but still sums up.
trap 'interrupted=1' INT TERM
for stage in scripts/stages/*.sh; do
  name=${stage##*/}
  selected "$name" "$@" || continue
  echo "=== $name"
  started=$SECONDS
  status=0
  bash "$stage" || status=$?
  if [ "$status" -eq 0 ] && [ -z "$interrupted" ]; then
    passed=$((passed + 1))
    echo "=== $name passed ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    echo "=== $name FAILED (exit $status, $((SECONDS - started)) s)"
  fi
  if [ -n "$interrupted" ]; then
    echo "interrupted: the stages after $name were not run"
    break
  fi
done
trap - INT TERM

skips=$(grep -c . "$SETUP_PROCESSES_SKIP_LOG" || true)
echo "tests skipped: $skips"
sed 's/^/  /' "$SETUP_PROCESSES_SKIP_LOG"
[ "$failed" -eq 0 ] || echo "failed: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
