#!/usr/bin/env bash
# Runs the Linux end-to-end tests again and again while processes start and
# end beside them, holders of a Vellicor.dll among them; fails if any run did.
#
#   bash tests/linux/churn.sh                    200 runs, 2 churning workers
#   RUNS=20 WORKERS=4 bash tests/linux/churn.sh
#
# Each worker starts, one after another and for as long as the runs last, a
# holder of a foreign Vellicor.dll that lives 0 to 40 ms, a sleep that feeds
# it, and a process that ends at once; one more foreign holder lives
# throughout. Every process started here is ended when the script ends, also
# on a failure or Ctrl-C. The log of a failed run is kept in build/churn/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

runs=${RUNS:-200}
workers=${WORKERS:-2}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[[ $workers =~ ^[1-9][0-9]*$ ]] || { echo "WORKERS must be a positive number" >&2; exit 2; }

ensure_packages "${NATIVE_PACKAGES[@]}"
cmake --preset native >/dev/null
cmake --build --preset native --target linux_end_to_end_tests \
  -j "$(build_jobs)" >/dev/null
tests=build/native/tests/linux/linux_end_to_end_tests
kept=build/churn
mkdir -p "$kept"
rm -f "$kept"/failed-run-*.log

work=$(mktemp -d)
# The runs' temporary directories go here too, so that the cleanup removes
# what a run ended by Ctrl-C had no time to; open to all, as some of the
# tests' runs are another user's.
chmod 0755 "$work"
mkdir -m 0755 "$work/tmp"
# Each churning group runs in a session of its own, so that its id names the
# whole group: the worker and whatever it has started at that moment.
groups=()
stop_groups() {
  end_process_groups "${groups[@]}"
  groups=()
}
cleanup() {
  stop_groups
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Foreign to the tests: names that no test's prefix starts.
mkdir -p "$work/foreign"
cp build/native/tests/linux/holder_host "$work/foreign/churned-holder"
cp build/native/tests/linux/libholder_module.so "$work/foreign/Vellicor.dll"

# One line per round of three processes, appended: a worker killed while it
# writes loses at most that line.
churn() {
  local holder=$1 module=$2 count=$3
  while :; do
    sleep "0.0$((RANDOM % 5))" | "$holder" "$module" >/dev/null 2>&1 || true
    /bin/true
    echo 3 >>"$count"
  done
}

start_group() {
  setsid "$@" </dev/null >/dev/null 2>&1 &
  groups+=("$!")
  # Ended by cleanup, group and all; the shell need not report it.
  disown "$!"
}

# shellcheck disable=SC2016  # expanded by that sh, from its arguments
start_group sh -c 'sleep 1000000 | "$0" "$1"' "$work/foreign/churned-holder" \
  "$work/foreign/Vellicor.dll"
for ((worker = 1; worker <= workers; worker++)); do
  start_group bash -c "$(declare -f churn); churn \"\$@\"" churn \
    "$work/foreign/churned-holder" "$work/foreign/Vellicor.dll" \
    "$work/count.$worker"
done

failed=0
skipped=0
started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  log=$work/run.log
  if ! TMPDIR=$work/tmp "$tests" >"$log" 2>&1; then
    failed=$((failed + 1))
    cp "$log" "$kept/failed-run-$run.log"
    grep -E '^\[  FAILED  \] .* \([0-9]+ ms\)$|Failure$' "$log" | head -n 10
    echo "run $run failed; its log: $kept/failed-run-$run.log"
  fi
  skipped=$((skipped + $(grep -cE '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$log" || true)))
  if ((run % 20 == 0)); then
    echo "run $run/$runs: $failed failed, $((SECONDS - started)) s"
  fi
done
wall=$((SECONDS - started))
stop_groups

churned=$(($(cat "$work"/count.* 2>/dev/null | grep -c . || true) * 3))
echo "churn: $runs runs, $failed failed, $skipped cases skipped, ${wall} s;" \
  "$churned processes started and ended beside them by $workers workers"
if [ "$churned" -eq 0 ]; then
  echo "no process was churned: the result says nothing" >&2
  exit 1
fi
[ "$failed" -eq 0 ]
