#!/usr/bin/env bash
# Native build: the core and its unit tests against the fake system.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
yield_cores
ensure_packages "${NATIVE_PACKAGES[@]}"
build_preset native
run_ctest native
