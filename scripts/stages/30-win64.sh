#!/usr/bin/env bash
# x64 Windows build with MinGW-w64: unit, image and end-to-end tests under
# Wine; the mixed-bitness case, the NSIS kit's installers and the MSI kit's
# example packages also take the 32-bit build, which is built first.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${NSIS_PACKAGES[@]}" "${MSI_PACKAGES[@]}"
bash scripts/build.sh win64
run_ctest win64
