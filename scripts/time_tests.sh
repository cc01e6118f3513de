#!/usr/bin/env bash
# Times the test command as a newcomer meets it: on a fresh clone of this
# checkout's commit, which builds everything from scratch, with the packages
# as they are on this machine. Writes the figures to build/test-time.txt
# (or build/test-time-cores-N.txt), which it makes anew.
#
#   bash scripts/time_tests.sh               every core
#   bash scripts/time_tests.sh --cores 2     the first two cores only (taskset)
#   bash scripts/time_tests.sh --cpus 2-14   those cores (beside a --cores 2)
#
# The clone lies in a temporary directory and goes when the run ends; its
# console output is kept beside the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

cpus=
case ${1:-} in
  "") ;;
  --cores)
    [[ ${2:-} =~ ^[1-9][0-9]*$ ]] ||
      { echo "--cores wants a positive number" >&2; exit 2; }
    cpus=0-$(($2 - 1)) ;;
  --cpus)
    [[ ${2:-} =~ ^[0-9][0-9,-]*$ ]] ||
      { echo "--cpus wants a list such as 2-14" >&2; exit 2; }
    cpus=$2 ;;
  *) echo "usage: time_tests.sh [--cores N | --cpus LIST]" >&2; exit 2 ;;
esac

mkdir -p build
figures=build/test-time${cpus:+-cpus-$cpus}.txt
output=${figures%.txt}.log
commit=$(git rev-parse --short HEAD)
clone=$(mktemp -d)
trap 'rm -rf "$clone"' EXIT
git clone -q "$PWD" "$clone/setup-processes"
git -C "$clone/setup-processes" checkout -q --detach "$commit"

pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
started=$(date +%s)
status=0
(cd "$clone/setup-processes" && "${pin[@]}" bash scripts/test.sh) \
  >"$output" 2>&1 || status=$?
seconds=$(($(date +%s) - started))

{
  echo "commit $commit, $(date -u +%Y-%m-%d), $(nproc) cores here," \
    "$("${pin[@]}" nproc) used${cpus:+ ($cpus)}," \
    "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "wall time: $((seconds / 60)) min $((seconds % 60)) s (exit $status)"
  echo "stages (they overlap; each one's seconds and share of the wall time):"
  sed -nE 's/^=== ([^ ]+) (passed|FAILED) \((exit [^,]*, )?([0-9]+) s[;)].*$/\1 \2 \4/p' \
    "$output" | while read -r name result stage_seconds; do
    echo "  $name $result $stage_seconds s" \
      "($((stage_seconds * 100 / (seconds > 0 ? seconds : 1))) %)"
  done
  grep -hE '^fuzz [a-z_]+: ' "$clone"/setup-processes/build/stage-logs/*.log |
    sed 's/^/  /' || true
  echo "build/: $(du -sh "$clone/setup-processes/build" | cut -f1)"
} >"$figures"
cat "$figures"
echo "console output: $output"
exit "$status"
