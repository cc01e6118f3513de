#!/usr/bin/env bash
# Each fuzz target under AddressSanitizer and UBSan, all at once, each for a
# number of executions of its own; a finding, a crash or a sanitizer report
# fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
yield_cores
ensure_packages "${NATIVE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
build_preset fuzz

# Executions, not seconds: a target that shares the machine takes longer
# rather than doing less. Each is at least the most that a minute of one
# core gave it from the committed seeds. SETUP_PROCESSES_FUZZ_SCALE multiplies
# them (0.1 for a quick look).
declare -A runs=(
  [snapshot_walk]=28000000
  [module_path_contains]=4400000
  [report_reader]=900000
  [found_processes_reader]=3800000
  [proc_text]=200000
  [shown_name]=620000
)
targets=(snapshot_walk module_path_contains report_reader found_processes_reader
  proc_text shown_name)
scale=${SETUP_PROCESSES_FUZZ_SCALE:-1}
# A bound on each target's time, against a target that slows to a crawl;
# one that reaches it says so in the test command's summary.
cap_seconds=${SETUP_PROCESSES_FUZZ_CAP_SECONDS:-1200}
# Processes a target: one per eight cores. They share the target's corpus,
# which libFuzzer reads again now and then for what the others found, and
# split its executions. Each holds some 450 MB under AddressSanitizer, and
# the other stages run beside them: more of them made a 24 GB machine run
# out of memory.
cores=$(nproc 2>/dev/null || echo 1)
workers=${SETUP_PROCESSES_FUZZ_WORKERS:-$((cores >= 16 ? cores / 8 : 1))}
# A smaller quarantine than AddressSanitizer's 256 MB: use after free is
# still caught for what was freed lately, in a fraction of the memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}

wanted() { awk -v n="${runs[$1]}" -v s="$scale" 'BEGIN { printf "%d", n * s }'; }

pids=()
# A stage that ends early ends its targets too.
end_targets() {
  local entry
  for entry in "${pids[@]}"; do kill "${entry##* }" 2>/dev/null || true; done
}
trap end_targets EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p build/fuzz/artifacts
rm -f build/fuzz/*.log
for target in "${targets[@]}"; do
  # New inputs go to a corpus of the build; the committed seeds stay as they are.
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  for ((worker = 1; worker <= workers; worker++)); do
    # The first takes what the division leaves.
    share=$(($(wanted "$target") / workers))
    [ "$worker" -ne 1 ] || share=$((share + $(wanted "$target") % workers))
    "build/fuzz/tests/fuzz/${target}_fuzzer" -runs="$share" \
      -max_total_time="$cap_seconds" -timeout=10 -rss_limit_mb=1024 \
      -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$target-" \
      "$work" "tests/fuzz/corpus/$target" \
      >"build/fuzz/$target.$worker.log" 2>&1 &
    pids+=("$target $worker $!")
  done
done

failed=0
declare -A executed=() seconds=() loaded=()
for entry in "${pids[@]}"; do
  read -r target worker pid <<<"$entry"
  log=build/fuzz/$target.$worker.log
  status=0
  wait "$pid" || status=$?
  # A unit over the time bound is a finding only if it is slow by itself:
  # on a machine loaded past its cores a fast unit can wait that long for
  # one. Run alone, it tells which.
  unit=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ] && grep -q 'ERROR: libFuzzer: timeout' "$log" &&
    [ -f "$unit" ] &&
    timeout 60 "build/fuzz/tests/fuzz/${target}_fuzzer" -timeout=10 \
      "$unit" >"$log.alone" 2>&1; then
    echo "fuzz $target: $unit passed the time bound when run alone:" \
      "the machine's load, not the input"
    loaded[$target]=1
    status=0
  fi
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $target failed (exit $status, $log);" \
      "inputs in build/fuzz/artifacts"
    failed=1
    continue
  fi
  units=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
    grep -o '[0-9]*$')
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" |
    grep -o 'in [0-9]*' | grep -o '[0-9]*$' || echo 0)
  executed[$target]=$((${executed[$target]:-0} + units))
  [ "${seconds[$target]:-0}" -ge "$took" ] || seconds[$target]=$took
done
total=0
for target in "${targets[@]}"; do
  [ -n "${executed[$target]:-}" ] || continue
  total=$((total + ${executed[$target]}))
  echo "fuzz $target: ${executed[$target]} executions in ${seconds[$target]} s" \
    "by $workers process(es), no finding"
  if [ "${executed[$target]}" -lt "$(wanted "$target")" ] &&
    [ -n "${SETUP_PROCESSES_SKIP_LOG:-}" ]; then
    if [ -n "${loaded[$target]:-}" ]; then
      why="a worker's unit timed out under the machine's load"
    else
      why="stopped after $cap_seconds s"
    fi
    echo "fuzz: ${target}_fuzzer: $why at ${executed[$target]} of" \
      "$(wanted "$target") executions" >>"$SETUP_PROCESSES_SKIP_LOG"
  fi
done
[ "$failed" -eq 0 ] || exit 1
stage_note "fuzz: ${#targets[@]} targets, $total executions, no finding"
