#!/usr/bin/env bash
# Times the native tool against its floor (bench/proc_scanner.cc, the least
# a program does to answer from /proc), grep and lsof over all processes'
# memory maps at a moderate and a large process count, and prints median
# ratios and the tool's peak RSS at each, also into
# build/bench/native/results.txt; PLOT=1 also draws wall time against
# process count.
#
#   MODERATE  processes in all for the first count (600)
#   LARGE     processes in all for the second count (3500)
#   ROUNDS  alternating runs of each program per count (7)
#   PLOT=1  measure at the four counts of PLOT_COUNTS instead (processes in
#           all, default "250 1330 2420 3500") and write
#           build/bench/native/benchmark.png
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
packages=("${NATIVE_PACKAGES[@]}" lsof time)
[ "${PLOT:-0}" != 1 ] || packages+=(gnuplot-nox)
ensure_packages "${packages[@]}"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(build_jobs)" \
  --target setup-processes proc_scanner holder_host holder_module >/dev/null

moderate=${MODERATE:-600}
large=${LARGE:-3500}
rounds=${ROUNDS:-7}
tool=$PWD/build/native/setup-processes
floor=$PWD/build/native/bench/proc_scanner
out=$PWD/build/bench/native
mkdir -p "$out"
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

running() { local all=(/proc/[0-9]*); echo ${#all[@]}; }

if [ "${PLOT:-0}" = 1 ]; then
  read -r -a totals <<<"${PLOT_COUNTS:-250 1330 2420 3500}"
else
  # Targets, processes in all: on a shared machine "so many more than run
  # now" would measure at whatever others happen to run.
  totals=("$moderate" "$large")
fi

# Room for the largest count, with some to spare for everyone else.
highest=0
for total in "${totals[@]}"; do [ "$total" -le "$highest" ] || highest=$total; done
limit=$(ulimit -u)
pid_max=$(cat /proc/sys/kernel/pid_max)
if [ "$limit" != unlimited ] && [ "$limit" -lt $((highest + 500)) ] ||
  [ "$pid_max" -lt $((highest * 2)) ]; then
  echo "too few processes allowed for $highest: ulimit -u $limit, pid_max $pid_max" >&2
  exit 1
fi

# A few of the extra processes hold the target, so the tool reports something;
# the hosts hold it until their input, a pipe kept open here, ends. Their
# names are the benchmark's own: others on a shared machine may hold a
# module of that name too, and are counted apart.
holders=10
cp build/native/tests/linux/libholder_module.so "$work/Vellicor.dll"
mkfifo "$work/hold"
exec 3<>"$work/hold"
for ((i = 0; i < holders; i++)); do
  cp build/native/tests/linux/holder_host "$work/bench-holder-$i"
  "$work/bench-holder-$i" "$work/Vellicor.dll" <&3 >/dev/null &
  started+=($!)
done

microseconds() { local t=$EPOCHREALTIME; echo $((10#${t/[.,]/})); }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Tops the machine up to the given number of processes, then times the four
# programs in turn, ROUNDS times, then the tool's peak RSS as often, and
# reports the medians on stderr; on stdout goes one line for the plot,
# "processes tool grep lsof rss floor".
measure() {
  local total=$1
  if [ "$(running)" -gt "$total" ]; then
    echo "target $total processes: $(running) run already, so it measures" \
      "at that count" >&2
  fi
  while [ "$(running)" -lt "$total" ]; do
    for ((i = $(running); i < total; i++)); do
      sleep 3600 &
      started+=($!)
    done
    sleep 1
  done
  local count
  count=$(running)
  local tool_times=() grep_times=() lsof_times=() floor_times=() start round
  for ((round = 0; round < rounds; round++)); do
    start=$(microseconds)
    TMPDIR=$work "$tool"
    tool_times+=($(($(microseconds) - start)))
    start=$(microseconds)
    "$floor" >/dev/null
    floor_times+=($(($(microseconds) - start)))
    start=$(microseconds)
    grep -l -F -i vellicor.dll /proc/[0-9]*/maps >/dev/null 2>&1 || true
    grep_times+=($(($(microseconds) - start)))
    start=$(microseconds)
    lsof -w -n >/dev/null 2>&1 || true
    lsof_times+=($(($(microseconds) - start)))
  done
  # Apart from the timed runs, which time would slow down. The peak varies
  # from run to run with how much of the program the kernel pages in and with
  # the largest module list on the machine at that moment.
  local names own others rss_values=() highest_rss=0 rss
  names=$(iconv -f UTF-16LE -t UTF-8 "$work/OrvInstallerCollidingProcesses.txt")
  own=$(grep -cxE 'bench-holder-[0-9]+' <<<"$names" || true)
  others=$(grep -vxE 'bench-holder-[0-9]+|' <<<"$names" | paste -sd ' ' || true)
  for ((round = 0; round < rounds; round++)); do
    rss=$(TMPDIR=$work /usr/bin/time -f %M "$tool" 2>&1)
    rss_values+=("$rss")
    [ "$rss" -le "$highest_rss" ] || highest_rss=$rss
  done
  local tool_median grep_median lsof_median peak floor_median
  tool_median=$(median "${tool_times[@]}")
  grep_median=$(median "${grep_times[@]}")
  lsof_median=$(median "${lsof_times[@]}")
  floor_median=$(median "${floor_times[@]}")
  peak=$(median "${rss_values[@]}")
  echo "processes running: $count (target $total); the report names" \
    "$own of the benchmark's $holders holders${others:+, and besides them $others}" >&2
  if [ "$own" -ne "$holders" ]; then
    echo "the report misses some of the benchmark's own holders:" \
      "$(tr '\n' ' ' <<<"$names")" >&2
    exit 1
  fi
  echo "  median of $rounds runs: tool ${tool_median} us, floor ${floor_median} us, grep ${grep_median} us, lsof ${lsof_median} us" >&2
  awk -v t="$tool_median" -v g="$grep_median" -v l="$lsof_median" -v m="$peak" \
    -v f="$floor_median" \
    -v r="$rounds" -v h="$highest_rss" -v rss_target=$((count < 2000 ? 1024 : 2048)) 'BEGIN {
    printf "  tool/floor %.3f\n", t / f
    printf "  tool/grep %.3f (target <= 1.1)\n", t / g
    printf "  tool/lsof %.3f (target <= 0.2)\n", t / l
    printf "  tool peak RSS %d KiB, median of %d runs (target <= %d; highest %d)\n",
      m, r, rss_target, h
  }' >&2
  echo "$count $tool_median $grep_median $lsof_median $peak $floor_median"
}

data=$out/benchmark.dat
results=$out/results.txt
: >"$data"
echo "native benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit" \
  "$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src bench || echo '+changes');" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$results"
# In this shell, not a pipeline's, so that every process started is ended.
for total in "${totals[@]}"; do
  measure "$total" >>"$data" 2> >(tee -a "$results" >&2)
done
if [ "${PLOT:-0}" = 1 ]; then
  gnuplot <<EOF
set terminal pngcairo size 900,600 noenhanced
set output '$out/benchmark.png'
set title 'setup-processes on Linux: wall time against process count (medians of $rounds)'
set xlabel 'processes running'
set ylabel 'wall time (ms)'
set key top left
set grid
plot '$data' using 1:(\$2/1000) with linespoints title 'setup-processes', \
     '$data' using 1:(\$6/1000) with linespoints title 'floor (bench/proc_scanner.cc)', \
     '$data' using 1:(\$3/1000) with linespoints title 'grep -l -F -i vellicor.dll /proc/[0-9]*/maps', \
     '$data' using 1:(\$4/1000) with linespoints title 'lsof -w -n'
EOF
  echo "plot: $out/benchmark.png (data in $data)"
fi
