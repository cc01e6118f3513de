#!/usr/bin/env bash
# 32-bit Windows build with MinGW-w64; its unit tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"
# Wine takes a while to make the template prefixes: meanwhile the build runs.
make_templates_meanwhile "$PWD/build/wine-prefixes"
build_preset win32
wait_for_templates
run_ctest win32
