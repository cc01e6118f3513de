#!/usr/bin/env bash
# 32-bit Windows build with MinGW-w64; its unit tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"
build_preset win32
run_ctest win32
