#!/usr/bin/env bash
# The native unit tests under AddressSanitizer and UBSan, then each fuzz target
# for a bounded time; any sanitizer report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
cmake --preset native-asan
cmake --build --preset native-asan -j "$(build_jobs)"
run_ctest native-asan

cmake --preset fuzz
cmake --build --preset fuzz -j "$(build_jobs)"
fuzz_seconds=${SETUP_PROCESSES_FUZZ_SECONDS:-60}
for target in snapshot_walk module_path_contains report_reader proc_text; do
  # New inputs go to a corpus of the build; the committed seeds stay as they are.
  work=build/fuzz/corpus/$target
  log=build/fuzz/$target.log
  mkdir -p "$work" build/fuzz/artifacts
  status=0
  "build/fuzz/tests/fuzz/${target}_fuzzer" -max_total_time="$fuzz_seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" \
    "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $target failed (exit $status); inputs in build/fuzz/artifacts"
    exit 1
  fi
  echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
    grep -o '[0-9]*$') executions in ${fuzz_seconds}s, no finding"
done
