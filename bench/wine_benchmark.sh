#!/usr/bin/env bash
# Times both Windows builds under Wine against a plain scanner of their own
# bitness that makes the same calls, in alternating runs on one prefix with
# holders of both bitnesses, and prints the median ratios, the processes and
# modules each build sees, and a plot. Writes its figures under
# build/bench/wine/ (results.txt, times.dat, wine-benchmark.png).
#
#   HOLDERS  holders in all, half of each bitness (50)
#   ROUNDS   alternating runs of each program (15), after one warm-up each
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" gnuplot-nox
bash scripts/build.sh win64 -- -j "$(build_jobs)" >/dev/null
wine_quietly

holders=${HOLDERS:-50}
rounds=${ROUNDS:-15}
out=$PWD/build/bench/wine
mkdir -p "$out"
template=$PWD/build/wine-prefixes/win64
make_template "$template" win64
work=$(mktemp -d "$PWD/build/wine-bench.XXXXXX")
# make_template sets a WINEPREFIX of its own, in a subshell: this one stays.
# shellcheck disable=SC2031
export WINEPREFIX=$work/prefix
hold_writer=''
cleanup() {
  [ -z "$hold_writer" ] || kill "$hold_writer" 2>/dev/null || true
  end_wine_prefix "$WINEPREFIX" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
clone_template "$template" "$WINEPREFIX"
report=$WINEPREFIX/$(template_temp_dir "$template")/$REPORT_NAME
bench=$WINEPREFIX/drive_c/bench
mkdir -p "$bench/m32" "$bench/m64"
cp build/win32/tests/wine/e2e_module.dll "$bench/m32/Vellicor.dll"
cp build/win64/tests/wine/e2e_module.dll "$bench/m64/Vellicor.dll"
for bits in 32 64; do
  cp "build/win$bits/setup-processes.exe" "$bench/tool$bits.exe"
  cp "build/win$bits/bench/plain_scanner.exe" "$bench/scanner$bits.exe"
done
# One server for the whole run, so that no timed run starts one.
wineserver -p

# The holders read the "hold" pipe until its one writer, a process of its
# own, ends; each says "ready" once its module is loaded.
mkfifo "$work/hold"
sleep infinity 1<>"$work/hold" &
hold_writer=$!
for ((i = 0; i < holders; i++)); do
  bits=$((i % 2 == 0 ? 32 : 64))
  image=Holder$bits-$i.exe
  cp "build/win$bits/tests/wine/e2e_holder.exe" "$bench/$image"
  mkfifo "$work/ready-$i"
  wine "C:\\bench\\$image" "C:\\bench\\m$bits\\Vellicor.dll" <"$work/hold" \
    >"$work/ready-$i" 2>/dev/null &
  read -r -t 60 line <"$work/ready-$i" || line='no answer'
  [ "$line" = ready ] || { echo "$image: $line" >&2; exit 1; }
done

microseconds() { local t=$EPOCHREALTIME; echo $((10#${t/[.,]/})); }

# run PROGRAM: one run, its wall time in microseconds on stdout; what it
# printed in $work/PROGRAM.out. A run that fails stops the benchmark with
# its exit code and its standard error, Wine's error messages included
# (kept in build/bench/wine/PROGRAM.err, since the prefix goes).
run() {
  local start status=0
  rm -f "$out/$1.err"
  start=$(microseconds)
  WINEDEBUG=-all,err+all wine "C:\\bench\\$1.exe" >"$work/$1.out" \
    2>"$work/$1.err" || status=$?
  echo $(($(microseconds) - start))
  if [ "$status" -ne 0 ]; then
    cp "$work/$1.err" "$out/$1.err"
    echo "$1 exited with $status; its standard error, kept in $out/$1.err:" >&2
    sed 's/^/  /' "$work/$1.err" >&2
    exit 1
  fi
}

programs=(tool32 scanner32 tool64 scanner64)
for program in "${programs[@]}"; do run "$program" >/dev/null; done
{
  echo "# round ${programs[*]} (microseconds)"
  for ((round = 1; round <= rounds; round++)); do
    line=$round
    for program in "${programs[@]}"; do line+=" $(run "$program")"; done
    echo "$line"
  done
} >"$out/times.dat"

# What each build sees: of the benchmark's own holders, those its report
# names (the 32-bit build sees the 32-bit ones only) and any other name,
# and the scanner's counts.
seen() {
  local bits=$1 names own others expected=$holders
  run "tool$bits" >/dev/null
  names=$(iconv -f UTF-16LE -t UTF-8 "$report")
  own=$(grep -cxE 'Holder(32|64)-[0-9]+\.exe' <<<"$names" || true)
  others=$(grep -vxE 'Holder(32|64)-[0-9]+\.exe|' <<<"$names" | paste -sd ' ' || true)
  [ "$bits" = 64 ] || expected=$(((holders + 1) / 2))
  run "scanner$bits" >/dev/null
  echo "win$bits: $(cat "$work/scanner$bits.out"); the report names $own of" \
    "the $expected holders it sees${others:+, and besides them $others}"
  if [ "$own" -ne "$expected" ]; then
    echo "win$bits's report misses holders: $(tr '\n' ' ' <<<"$names")" >&2
    exit 1
  fi
}

{
  echo "Wine benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit" \
    "$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src bench || echo '+changes'), $(wine --version)"
  echo "$holders holders, half of each bitness; $rounds alternating rounds;" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
  seen 32
  seen 64
  awk '
    function median(values, n,    i, j, t) {
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
          t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
        }
      return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    /^#/ { next }
    {
      n++
      t32[n] = $2; s32[n] = $3; t64[n] = $4; s64[n] = $5
      r32[n] = $2 / $3; r64[n] = $4 / $5
    }
    END {
      printf "median wall time: tool32 %.1f ms, scanner32 %.1f ms, tool64 %.1f ms, scanner64 %.1f ms\n",
        median(t32, n) / 1000, median(s32, n) / 1000, median(t64, n) / 1000, median(s64, n) / 1000
      printf "median of the paired ratios: win32 tool/scanner %.3f, win64 tool/scanner %.3f (aim <= 1.05)\n",
        median(r32, n), median(r64, n)
    }' "$out/times.dat"
} | tee "$out/results.txt"

gnuplot <<EOF
set terminal pngcairo size 900,700 noenhanced
set output '$out/wine-benchmark.png'
set multiplot layout 2,1 title 'setup-processes under Wine, $holders holders: each build against its plain scanner'
set ylabel 'wall time (ms)'
set key outside right
set lmargin 10
set rmargin 24
set grid
set xtics 1
set format x '%.0f'
plot '$out/times.dat' using 1:(\$2/1000) with linespoints title 'tool, win32', \
     '' using 1:(\$3/1000) with linespoints title 'scanner, win32', \
     '' using 1:(\$4/1000) with linespoints title 'tool, win64', \
     '' using 1:(\$5/1000) with linespoints title 'scanner, win64'
set xlabel 'round'
set ylabel 'tool / scanner'
plot '$out/times.dat' using 1:(\$2/\$3) with linespoints title 'win32', \
     '' using 1:(\$4/\$5) with linespoints title 'win64', \
     1.05 with lines dashtype 2 title 'aim 1.05'
unset multiplot
EOF
echo "figures: $out/results.txt, plot: $out/wine-benchmark.png"
