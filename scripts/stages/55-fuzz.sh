#!/usr/bin/env bash
# Each fuzz target under AddressSanitizer and UBSan, all at once, each for a
# number of executions of its own; a finding, a crash or a sanitizer report
# fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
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
  [proc_text]=200000
)
targets=(snapshot_walk module_path_contains report_reader proc_text)
scale=${SETUP_PROCESSES_FUZZ_SCALE:-1}
# A bound on each target's time, against a target that slows to a crawl;
# one that reaches it says so in the test command's summary.
cap_seconds=${SETUP_PROCESSES_FUZZ_CAP_SECONDS:-1200}

pids=()
# A stage that ends early ends its targets too.
end_targets() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap end_targets EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  # New inputs go to a corpus of the build; the committed seeds stay as they are.
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  "build/fuzz/tests/fuzz/${target}_fuzzer" \
    -runs="$(awk -v n="${runs[$target]}" -v s="$scale" \
      'BEGIN { printf "%d", n * s }')" \
    -max_total_time="$cap_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" \
    "$work" "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=build/fuzz/$target.log
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $target failed (exit $status); inputs in build/fuzz/artifacts"
    failed=1
    continue
  fi
  executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
    grep -o '[0-9]*$')
  seconds=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" |
    grep -o 'in [0-9]*' | grep -o '[0-9]*$' || echo "?")
  echo "fuzz $target: $executed executions in $seconds s, no finding"
  wanted=$(awk -v n="${runs[$target]}" -v s="$scale" 'BEGIN { printf "%d", n * s }')
  if [ "$executed" -lt "$wanted" ] && [ -n "${SETUP_PROCESSES_SKIP_LOG:-}" ]; then
    echo "fuzz: ${target}_fuzzer: stopped after $cap_seconds s at $executed" \
      "of $wanted executions" >>"$SETUP_PROCESSES_SKIP_LOG"
  fi
done
[ "$failed" -eq 0 ]
