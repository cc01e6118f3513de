# The one file that the build, test, run and release scripts source; it
# sources the helpers in scripts/lib/, each for one topic.
# shellcheck shell=bash

setup_processes_lib=$(dirname "${BASH_SOURCE[0]}")/lib
setup_processes_root=$(realpath "$setup_processes_lib/../..")
# shellcheck source=lib/packages.sh
source "$setup_processes_lib/packages.sh"
# shellcheck source=lib/wine.sh
source "$setup_processes_lib/wine.sh"
# shellcheck source=lib/processes.sh
source "$setup_processes_lib/processes.sh"
# shellcheck source=lib/images.sh
source "$setup_processes_lib/images.sh"
# shellcheck source=lib/report.sh
source "$setup_processes_lib/report.sh"
unset setup_processes_lib

# Not "jobs": that would hide the shell's builtin of the name. The cores this
# process may use (taskset's too), or SETUP_PROCESSES_BUILD_JOBS, which the
# test command sets for the builds it runs side by side.
build_jobs() {
  echo "${SETUP_PROCESSES_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# The tests ctest runs at once: one a core, and at least 4, whatever the
# builds take. Many tests spend much of their time waiting (for processes
# to start and end, for a time limit to pass) rather than computing, so a
# small machine still runs a few at once.
test_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  echo $((cores > 4 ? cores : 4))
}

# yield_cores: this stage, and all it starts, runs behind the others. The
# test command runs its stages side by side, and the longest of them is a
# chain (the 32-bit build, the x64 build, their Wine cases and the release):
# a stage with time to spare lets that chain have the cores first, and takes
# what it leaves. Alone on a machine it changes nothing.
yield_cores() {
  renice -n 10 -p $$ >/dev/null 2>&1 || true
}

# build_preset PRESET [BUILD-OPTION...]: configures and builds a CMake preset
# while holding build/PRESET.lock. The test command runs its stages side by
# side and some share a build (the x64 one takes the 32-bit build's
# programs, the release stage both builds' fixtures): one builds while the
# other waits, and then finds it built. A subshell, so the lock ends with it.
build_preset() (
  local preset=$1 lock
  shift
  cd "$setup_processes_root" || exit
  mkdir -p build
  exec {lock}>"build/$preset.lock"
  # Bounded, and never inherited by what the build runs: a process that
  # outlived the build would hold the lock, and every stage after it.
  if ! flock -w 1800 "$lock"; then
    echo "build/$preset.lock stayed locked for 30 minutes" >&2
    exit 1
  fi
  cmake --preset "$preset" {lock}>&- || exit
  cmake --build --preset "$preset" -j "$(build_jobs)" "$@" {lock}>&-
)

# stage_note TEXT: what a stage ran, for its line on the test command's
# console (the file $SETUP_PROCESSES_STAGE_NOTES, when set) and its log.
stage_note() {
  echo "$*"
  [ -z "${SETUP_PROCESSES_STAGE_NOTES:-}" ] ||
    echo "$*" >>"$SETUP_PROCESSES_STAGE_NOTES"
}

# Runs the tests of a CMake preset and notes how many ran, then notes every
# GoogleTest case that skipped, with its reason, in
# $SETUP_PROCESSES_SKIP_LOG (when set), for the test script's summary:
# ctest counts a skip as a pass.
run_ctest() {
  local preset=$1
  shift
  local status=0 output ran
  output=$(mktemp)
  # Into the log as it runs, and kept for the count. A test without a time
  # limit of its own gets 15 minutes: one that hangs ends as a failure that
  # names it, not as a run that never ends.
  ctest --preset "$preset" -j "$(test_jobs)" --timeout 900 "$@" 2>&1 |
    tee "$output" ||
    status=${PIPESTATUS[0]}
  # "100% tests passed, 0 tests failed out of 198"
  ran=$(sed -nE 's/.* tests failed out of ([0-9]+)$/\1/p' "$output" | tail -n 1)
  rm -f "$output"
  local log="build/$preset/Testing/Temporary/LastTest.log" cases=0
  # Each GoogleTest program ends with "[==========] N tests from M test
  # suites ran."
  [ ! -f "$log" ] || cases=$(tr -d '\r' <"$log" |
    sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' |
    awk '{ n += $1 } END { print n + 0 }')
  [ -z "$ran" ] || stage_note "$preset: $ran tests, $cases GoogleTest cases among them"
  if [ -n "${SETUP_PROCESSES_SKIP_LOG:-}" ] && [ -f "$log" ]; then
    skipped_cases "$preset" <"$log" >>"$SETUP_PROCESSES_SKIP_LOG"
  fi
  return "$status"
}

# Reads test output; prints "PRESET: Suite.Case: reason" for each skipped
# case. GoogleTest prints the reason on the lines between "file:line: Skipped"
# and the case's "[  SKIPPED ] Suite.Case (N ms)".
skipped_cases() {
  tr -d '\r' | awk -v preset="$1" '
    / Skipped$/ { reason = ""; in_reason = 1; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
      sub(/^ +/, "", reason)
      print preset ": " $4 ": " (reason == "" ? "no reason given" : reason)
      in_reason = 0
      next
    }
    /^\[/ { in_reason = 0 }
    in_reason && NF { reason = reason " " $0 }'
}
