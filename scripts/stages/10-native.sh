#!/usr/bin/env bash
# Native build: the core and its unit tests against the fake system.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}"
cmake --preset native
cmake --build --preset native -j "$(build_jobs)"
run_ctest native
