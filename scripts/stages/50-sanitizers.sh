#!/usr/bin/env bash
# The native unit tests under AddressSanitizer and UBSan; any sanitizer report
# fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
yield_cores
ensure_packages "${NATIVE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
build_preset native-asan
run_ctest native-asan
