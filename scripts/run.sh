#!/usr/bin/env bash
# Builds the tool for this machine, runs it and says what its report means.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}"
cmake --preset native >/dev/null
cmake --build --preset native --target setup-processes -j "$(build_jobs)" >/dev/null
# A temporary directory of this run's own, which no one else may write: a
# report there is the one this run wrote, and an earlier report in the real
# one stays as it was.
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
status=0
TMPDIR=$temp build/native/setup-processes || status=$?
echo "exit code: $status"
# The run's directory goes when it ends; the copy stays for a look.
describe_report "$temp/$REPORT_NAME" build/run-report.txt
