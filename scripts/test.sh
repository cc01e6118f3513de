#!/usr/bin/env bash
# Installs whatever the tests need and runs every test stage, each in its own
# process and several side by side, then sums up: skipped test cases, failed
# stages, and the count.
#
#   bash scripts/test.sh            every stage in scripts/stages/
#   bash scripts/test.sh 10 50      only the stages whose names start so
#
# A failing stage does not stop the run: every stage builds what it needs, so
# the others still tell something, and one run shows every failure. The
# exit code is 0 only when every stage passed.
#
# The stages run side by side, as many at once as SETUP_PROCESSES_LANES says
# (half the cores, at least 3): most of a stage's time is one process at a
# time (a fuzz target, a Wine case waiting for its processes), so one
# machine serves several. Stages that share a build take turns building it
# (build_preset in scripts/lib.sh). Each stage writes to a log of its own in
# build/stage-logs/; the console gets one line per stage, in the stages'
# order, once it is done: what it ran when it passed, and when it failed the
# end of its log and the log's path.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

selected() {
  local name=$1 prefix
  [ "$#" -eq 1 ] && return 0
  shift
  for prefix in "$@"; do
    [[ $name == "$prefix"* ]] && return 0
  done
  return 1
}

stages=()
for stage in scripts/stages/*.sh; do
  selected "${stage##*/}" "$@" && stages+=("$stage")
done

mkdir -p build
logs=build/stage-logs
rm -rf "$logs"
mkdir -p "$logs"
# apt fetches the package lists once in this run, not once per stage; the
# Wine stages' i386 packages are known now, so their architecture comes
# before that one fetch.
export SETUP_PROCESSES_APT_STAMP=$PWD/build/apt-lists-fetched
rm -f "$SETUP_PROCESSES_APT_STAMP"
export SETUP_PROCESSES_APT_ARCHITECTURES=i386

# Every stage's packages at once, here in the foreground, where sudo may ask
# for a password: the stages then find them installed. A stage names its
# packages and stops at its first ensure_packages when asked so.
packages=()
for stage in "${stages[@]}"; do
  mapfile -t -O "${#packages[@]}" packages \
    < <(SETUP_PROCESSES_LIST_PACKAGES=1 bash "$stage")
done
if [ ${#packages[@]} -gt 0 ] && ! ensure_packages "${packages[@]}"; then
  echo "the stages' packages could not be installed: no stage was run"
  exit 1
fi

cores=$(nproc 2>/dev/null || echo 2)
# At least 3, so that on a small machine the long x64 stage starts as soon
# as the short lint stage is done rather than after the native one.
lanes=${SETUP_PROCESSES_LANES:-$((cores / 2 > 3 ? cores / 2 : 3))}
# Builds side by side share the cores rather than each taking them all.
jobs=$(((cores + 1) / 2))
export SETUP_PROCESSES_BUILD_JOBS=${SETUP_PROCESSES_BUILD_JOBS:-$((jobs > 2 ? jobs : 2))}

# Starts the stages in order, at most $lanes at once, each in a session of
# its own (so that it can be ended whole, and a Ctrl-C at the console reaches
# this script alone); NAME.pid tells that a stage started, NAME.result its
# exit code and seconds once it ended.
start_stages() {
  local stage name running=0
  for stage in "${stages[@]}"; do
    name=${stage##*/}
    if [ "$running" -ge "$lanes" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    # shellcheck disable=SC2016  # the stage's shell expands them
    SETUP_PROCESSES_SKIP_LOG=$PWD/$logs/$name.skips \
      SETUP_PROCESSES_STAGE_NOTES=$PWD/$logs/$name.notes setsid bash -c '
      started=$SECONDS
      status=0
      bash "$1" </dev/null >"$2.log" 2>&1 || status=$?
      echo "$status $((SECONDS - started))" >"$2.result"' \
      stage "$stage" "$logs/$name" &
    # Whole before it is seen.
    echo "$!" >"$logs/$name.pid.new"
    mv "$logs/$name.pid.new" "$logs/$name.pid"
    running=$((running + 1))
  done
  wait
}

# The whole run, its packages included, ends within this many seconds: a
# stage that hangs is ended with the rest, and the console says where each
# one was, rather than the run going on until something outside kills it.
time_limit=${SETUP_PROCESSES_TIME_LIMIT:-4800}
interrupted=
timed_out=
scheduler=
end_stages() {
  interrupted=1
  [ -z "$scheduler" ] || kill "$scheduler" 2>/dev/null || true
  wait "$scheduler" 2>/dev/null || true
  local pid
  for pid in "$logs"/*.pid; do
    [ -f "$pid" ] || continue
    kill -TERM -- "-$(cat "$pid")" 2>/dev/null || true
  done
  [ -n "$timed_out" ] || return 0
  # A hung stage may not heed the signal: 30 s, then it is killed.
  local tries
  for ((tries = 0; tries < 150; tries++)); do
    pgrep -s "$(cat "$logs"/*.pid | paste -sd,)" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  for pid in "$logs"/*.pid; do
    kill -KILL -- "-$(cat "$pid")" 2>/dev/null || true
  done
}
# Ctrl-C ends the stages that run and starts no other; the run still sums up.
trap end_stages INT TERM
start_stages &
scheduler=$!

# Ends the run once its time is up.
check_time() {
  if [ -z "$interrupted" ] && [ "$SECONDS" -ge "$time_limit" ]; then
    timed_out=1
    end_stages
  fi
}

# The tests a ctest log shows started and not finished.
unfinished_tests() {
  awk '/^ *Start +[0-9]+: / { sub(/^ *Start +[0-9]+: /, ""); started[$1] = 1 }
    / Test +#[0-9]+: / { sub(/.* Test +#[0-9]+: /, ""); delete started[$1] }
    END { for (name in started) print name }' "$1" | sort
}

# A failed stage's excerpt: where ctest ran, the first lines that say why a
# test failed (a Wine case's, GoogleTest's) and its list of failed tests;
# for a stage ended unfinished, the tests it was running; else the log's
# last lines.
excerpt() {
  local log=$1 unfinished
  unfinished=$(unfinished_tests "$log")
  if [ -n "$interrupted" ] && [ -n "$unfinished" ]; then
    echo "running when it was ended:"
    echo "$unfinished" | head -n 12
  elif grep -q '^The following tests FAILED:' "$log"; then
    grep -E '^(case [^ ]+: |.*: Failure$|\[  FAILED  \] [^ ]+ \()' "$log" |
      head -n 8 || true
    sed -n '/^The following tests FAILED:/,$p' "$log" | head -n 12
  else
    tail -n 20 "$log"
  fi | sed 's/^/    /'
}

echo "${#stages[@]} stage(s), $lanes at once; their logs: $logs/"
passed=0
failed=0
failed_names=()
for stage in "${stages[@]}"; do
  name=${stage##*/}
  until [ -f "$logs/$name.pid" ] || [ -n "$interrupted" ]; do
    sleep 0.2
    check_time
  done
  # The result is there once the stage's log is whole; a stage ended by a
  # signal leaves none.
  if [ -f "$logs/$name.pid" ]; then
    while [ ! -f "$logs/$name.result" ] &&
      kill -0 "$(cat "$logs/$name.pid")" 2>/dev/null; do
      sleep 0.2
      check_time
    done
  fi
  status=killed seconds='?'
  [ ! -f "$logs/$name.result" ] || read -r status seconds <"$logs/$name.result"
  [ ! -f "$logs/$name.skips" ] || cat "$logs/$name.skips" >>"$logs/skips"
  notes=
  [ ! -f "$logs/$name.notes" ] || notes=$(paste -sd ';' "$logs/$name.notes" |
    sed 's/;/; /g')
  if [ "$status" = 0 ] && [ -z "$interrupted" ]; then
    passed=$((passed + 1))
    echo "=== $name passed ($seconds s)${notes:+: $notes}"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    echo "=== $name FAILED (exit $status, $seconds s; log: $logs/$name.log)"
    [ ! -f "$logs/$name.log" ] || excerpt "$logs/$name.log"
  fi
done
wait "$scheduler" 2>/dev/null || true
trap - INT TERM
if [ -n "$timed_out" ]; then
  echo "the run's time limit of $time_limit s passed: the stages still" \
    "running were ended"
elif [ -n "$interrupted" ]; then
  echo "interrupted: the stages that ran were ended"
fi

touch "$logs/skips"
skips=$(grep -c . "$logs/skips" || true)
echo "tests skipped: $skips"
sed 's/^/  /' "$logs/skips"
[ "$failed" -eq 0 ] || echo "failed: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
