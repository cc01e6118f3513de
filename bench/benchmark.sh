#!/usr/bin/env bash
# Times the native tool against grep and lsof over all processes' memory maps
# while extra processes run, and prints median ratios and the tool's peak RSS.
# EXTRA (400) processes are started, ROUNDS (7) alternating runs of each timed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" lsof time
cmake --preset native >/dev/null
cmake --build --preset native -j "$(build_jobs)" \
  --target setup-processes holder_host holder_module >/dev/null

extra=${EXTRA:-400}
rounds=${ROUNDS:-7}
tool=$PWD/build/native/setup-processes
work=$(mktemp -d)
started=()
cleanup() {
  # Quietly: the shell would announce every killed job.
  exec 2>/dev/null
  [ ${#started[@]} -eq 0 ] || kill -KILL "${started[@]}" || true
  wait || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A few of the extra processes hold the target, so the tool reports something;
# the hosts hold it until their input, a pipe kept open here, ends.
holders=10
cp build/native/tests/linux/libholder_module.so "$work/Vellicor.dll"
mkfifo "$work/hold"
exec 3<>"$work/hold"
for ((i = 0; i < holders; i++)); do
  cp build/native/tests/linux/holder_host "$work/bench-holder-$i"
  "$work/bench-holder-$i" "$work/Vellicor.dll" <&3 >/dev/null &
  started+=($!)
done
for ((i = holders; i < extra; i++)); do
  sleep 3600 &
  started+=($!)
done
sleep 1
echo "processes running: $(ls -d /proc/[0-9]* | wc -l)"

microseconds() { local t=$EPOCHREALTIME; echo $((10#${t/[.,]/})); }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

tool_times=() grep_times=() lsof_times=()
for ((round = 0; round < rounds; round++)); do
  start=$(microseconds)
  TMPDIR=$work "$tool"
  tool_times+=($(($(microseconds) - start)))
  start=$(microseconds)
  grep -l -F -i vellicor.dll /proc/[0-9]*/maps >/dev/null 2>&1 || true
  grep_times+=($(($(microseconds) - start)))
  start=$(microseconds)
  lsof -w -n >/dev/null 2>&1 || true
  lsof_times+=($(($(microseconds) - start)))
done

lines=$(iconv -f UTF-16LE -t UTF-8 "$work/OrvInstallerCollidingProcesses.txt" | wc -l)
peak=0
for ((round = 0; round < 3; round++)); do
  rss=$(TMPDIR=$work /usr/bin/time -f %M "$tool" 2>&1)
  [ "$rss" -gt "$peak" ] && peak=$rss
done

tool_median=$(median "${tool_times[@]}")
grep_median=$(median "${grep_times[@]}")
lsof_median=$(median "${lsof_times[@]}")
echo "report lines: $lines (holders started: $holders)"
echo "median of $rounds runs: tool ${tool_median} us, grep ${grep_median} us, lsof ${lsof_median} us"
awk -v t="$tool_median" -v g="$grep_median" -v l="$lsof_median" -v m="$peak" 'BEGIN {
  printf "tool/grep %.3f (target <= 1.5)\n", t / g
  printf "tool/lsof %.3f (target <= 0.2)\n", t / l
  printf "tool peak RSS %d KiB (target <= 4096)\n", m
}'
