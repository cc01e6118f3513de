#!/usr/bin/env bash
# Builds the tool for this machine, runs it and says what its report means.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}"
cmake --preset native >/dev/null
cmake --build --preset native --target setup-processes -j "$(build_jobs)" >/dev/null
status=0
build/native/setup-processes || status=$?
echo "exit code: $status"
temp=${TMPDIR:-/tmp}
report="${temp%/}/OrvInstallerCollidingProcesses.txt"
describe_report "$report"
