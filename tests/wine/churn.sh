#!/usr/bin/env bash
# Runs the 32-bit and the x64 Windows programs under Wine again and again
# while processes start and end beside them, holders of a Vellicor.dll among
# them; fails if any run did.
#
#   bash tests/wine/churn.sh                 100 runs of each build, 2 workers
#   RUNS=20 WORKERS=3 bash tests/wine/churn.sh
#
# One 64-bit prefix serves every run, as on 64-bit Windows. A 32-bit and a
# 64-bit holder live throughout. Each worker starts, round after round, a
# holder of either bitness that lives 0 to 0.9 s, a process of that bitness
# holding another DLL as long, and one that ends at once. The runs alternate
# between the builds; each must exit 0 in silence and write a report in the
# report's grammar that names both lasting holders (the 32-bit build: only
# the 32-bit one, as it cannot see into 64-bit processes) and no fixture that
# never held the module. Only names of this run's random prefix are judged:
# other processes may hold the module too. Every process started here is
# ended when the script ends, also on a failure, Ctrl-C or TERM; what a
# failed run saw is kept in build/wine-churn/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh

runs=${RUNS:-100}
workers=${WORKERS:-2}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[[ $workers =~ ^[1-9][0-9]*$ ]] || { echo "WORKERS must be a positive number" >&2; exit 2; }

# The x64 build's configuration asks for the whole 32-bit build and the
# kits' tools; of the x64 build, only the program and the fixtures are used.
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${NSIS_PACKAGES[@]}" "${MSI_PACKAGES[@]}"
bash scripts/build.sh win32 >/dev/null
bash scripts/build.sh win64 -- --target setup-processes e2e_holder e2e_module \
  >/dev/null
template=$PWD/build/wine-prefixes/win64
make_template "$template" win64

kept=$PWD/build/wine-churn
work=$kept/work
rm -rf "$work" "$kept"/failed-*
mkdir -p "$work"
export WINEPREFIX=$work/prefix LC_ALL=C.UTF-8
wine_quietly

# Each churning group runs in a session of its own, so that its id names the
# whole group: the worker and whatever it has started at that moment.
groups=()
hold_writer=''
stop_churn() {
  end_process_groups "${groups[@]}"
  groups=()
}

cleanup() {
  local status=$?
  stop_churn
  if [ -n "$hold_writer" ]; then end_processes "$hold_writer"; fi
  # shellcheck disable=SC2154  # end_wine_prefix sets wine_leftovers
  end_wine_prefix "$WINEPREFIX" || {
    echo "processes outlived the wineserver: $wine_leftovers" >&2
    status=1
  }
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

clone_template "$template" "$WINEPREFIX"
report=$WINEPREFIX/$(template_temp_dir "$template")/$REPORT_NAME

# This run's fixtures, named with a prefix that no other run picks.
tag=churn$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
staged=$WINEPREFIX/drive_c/e2e
for bits in 32 64; do
  build=build/win$bits
  mkdir -p "$staged/m$bits"
  cp "$build/tests/wine/e2e_module.dll" "$staged/m$bits/Vellicor.dll"
  cp "$build/tests/wine/e2e_module.dll" "$staged/m$bits/Unrelated.dll"
  for role in keep brief other gone; do
    cp "$build/tests/wine/e2e_holder.exe" "$staged/$tag-$role$bits.exe"
  done
done

# The lasting holders read a pipe whose one writer is a process of its own,
# so that no process started later inherits it; they exit when it ends.
mkfifo "$work/hold"
sleep infinity 1<>"$work/hold" &
hold_writer=$!
declare -A keeper=()
for bits in 32 64; do
  wine "$(windows_path "$tag-keep$bits.exe")" \
    "$(windows_path "m$bits/Vellicor.dll")" \
    <"$work/hold" >"$work/keep$bits.out" 2>&1 &
  keeper[$bits]=$!
done
for bits in 32 64; do
  wait_for_line "$work/keep$bits.out" ready "${keeper[$bits]}" 600 ||
    { echo "the lasting $bits-bit holder: $(cat "$work/keep$bits.out")" >&2; exit 1; }
done

# One line per round of three processes, appended: a worker killed while it
# writes loses at most that line.
churn() {
  local dir=$1 tag=$2 count=$3 bits life
  while :; do
    bits=$((RANDOM % 2 ? 32 : 64))
    life=0.$((RANDOM % 10))
    { sleep "$life" | wine "$dir$tag-brief$bits.exe" \
      "${dir}m$bits\\Vellicor.dll"; } >/dev/null 2>&1 &
    { sleep "$life" | wine "$dir$tag-other$bits.exe" \
      "${dir}m$bits\\Unrelated.dll"; } >/dev/null 2>&1 &
    wine "$dir$tag-gone$bits.exe" </dev/null >/dev/null 2>&1
    wait
    echo 3 >>"$count"
  done
}
for ((worker = 1; worker <= workers; worker++)); do
  setsid bash -c "$(declare -f churn); churn \"\$@\"" churn \
    "$(windows_path '')" "$tag" "$work/count.$worker" </dev/null >/dev/null 2>&1 &
  groups+=("$!")
  # Ended by cleanup, group and all; the shell need not report it.
  disown "$!"
done

# The report's names as UTF-8, one a line; fails for bytes outside the
# report's grammar: lines, each a non-empty name of UTF-16LE units other than
# 0000 and 000A that does not start with FEFF, each followed by 0A 00.
report_names() {
  od -An -v -tx1 "$1" | awk '
    { for (i = 1; i <= NF; i++) bytes[n++] = $i }
    END {
      if (n % 2) exit 1
      units = 0
      for (i = 0; i < n; i += 2) {
        unit = bytes[i + 1] bytes[i]
        if (unit == "0000") exit 1
        if (unit == "000a") {
          if (units == 0) exit 1
          units = 0
        } else {
          if (units == 0 && unit == "feff") exit 1
          units++
        }
      }
      if (units) exit 1
    }' || return 1
  # Names of other processes need not be valid UTF-16; ours are ASCII.
  iconv -c -f UTF-16LE -t UTF-8 "$1"
}

# What is wrong with a run of the BUILD (win32 or x64), if anything.
judge_run() {
  local build=$1 status=$2 names name need allowed
  [ "$status" -eq 0 ] || { echo "exited with $status"; return; }
  [ ! -s "$work/tool.out" ] || { echo "printed: $(head -c 200 "$work/tool.out")"; return; }
  [ -f "$report" ] || { echo "wrote no report"; return; }
  names=$(report_names "$report") ||
    { echo "not a report: $(od -An -tx1 -v "$report" | head -c 300)"; return; }
  need="$tag-keep32.exe"
  allowed=" $tag-keep32.exe $tag-brief32.exe "
  if [ "$build" = x64 ]; then
    need+=" $tag-keep64.exe"
    allowed+="$tag-keep64.exe $tag-brief64.exe "
  fi
  for name in $need; do
    grep -qxF "$name" <<<"$names" || { echo "$name missing"; return; }
  done
  while IFS= read -r name; do
    case $name in
      "$tag"-*) [[ $allowed == *" $name "* ]] || { echo "$name listed"; return; } ;;
    esac
  done <<<"$names"
}

declare -A failed=([win32]=0 [x64]=0) seconds=([win32]=0 [x64]=0)
declare -A tool=([win32]=build/win32/setup-processes.exe
  [x64]=build/win64/setup-processes.exe)
started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  for build in x64 win32; do
    rm -f "$report"
    status=0
    begin=$EPOCHREALTIME
    timeout 120 wine "${tool[$build]}" >"$work/tool.out" 2>&1 || status=$?
    seconds[$build]=$(awk -v a="${seconds[$build]}" -v b="$begin" \
      -v e="$EPOCHREALTIME" 'BEGIN { printf "%.3f", a + e - b }')
    problem=$(judge_run "$build" "$status")
    if [ -n "$problem" ]; then
      failed[$build]=$((failed[$build] + 1))
      cp "$work/tool.out" "$kept/failed-$build-$run.out"
      if [ -f "$report" ]; then cp "$report" "$kept/failed-$build-$run.report"; fi
      echo "$build run $run: $problem"
    fi
  done
  if ((run % 20 == 0)); then
    echo "run $run/$runs: x64 ${failed[x64]} failed, win32 ${failed[win32]}" \
      "failed, $((SECONDS - started)) s"
  fi
done
wall=$((SECONDS - started))
stop_churn

churned=$(($(cat "$work"/count.* 2>/dev/null | grep -c . || true) * 3))
for build in win32 x64; do
  echo "churn $build: $runs runs, ${failed[$build]} failed," \
    "$(awk -v s="${seconds[$build]}" -v n="$runs" \
      'BEGIN { printf "%.2f", s / n }') s a run"
done
echo "churn: ${wall} s in all; $churned processes started and ended beside" \
  "the runs by $workers workers"
if [ "$churned" -eq 0 ]; then
  echo "no process was churned: the result says nothing" >&2
  exit 1
fi
[ "${failed[win32]}" -eq 0 ] && [ "${failed[x64]}" -eq 0 ]
