#!/usr/bin/env bash
# x64 Windows build with MinGW-w64: unit, image and end-to-end tests under
# Wine; the mixed-bitness case, the NSIS kit's installers, the MSI kit's
# example packages and the Inno Setup kit's setups also take the 32-bit
# build, which is built first. Inno Setup's compiler comes from npm.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# Debian's npm only where there is none: it conflicts with a Node.js from
# elsewhere, which brings its own.
npm=()
command -v npm >/dev/null || npm=(npm)
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${NSIS_PACKAGES[@]}" "${MSI_PACKAGES[@]}" \
  "${INNO_PACKAGES[@]}" "${npm[@]}"
bash installer/inno/tests/install_inno_setup.sh
# Wine takes a while to make the template prefixes: meanwhile the build runs.
make_templates_meanwhile "$PWD/build/wine-prefixes"
# The 32-bit build first (or the 32-bit stage's, beside this one, once it
# is done), then this one.
bash scripts/build.sh win64
wait_for_templates
run_ctest win64
