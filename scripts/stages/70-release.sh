#!/usr/bin/env bash
# The release: two clones at other paths and times give the same bytes, and a
# release signed with a throwaway key verifies and runs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}" "${SIGNING_PACKAGES[@]}" \
  "${RELEASE_TEST_PACKAGES[@]}" "${NSIS_PACKAGES[@]}" "${MSI_PACKAGES[@]}" \
  "${INNO_PACKAGES[@]}"
# The pages' commands build the Inno Setup kit's example with its compiler.
bash installer/inno/tests/install_inno_setup.sh

# The Wine cases take their holder, module and locker from the test builds;
# the x64 build's configure wants the 32-bit build's programs too.
bash scripts/build.sh win64 -- --target e2e_holder e2e_module \
  e2e_report_locker setup-processes setup_processes_msi_action >/dev/null
template=$PWD/build/wine-prefixes/win64
make_template "$template" win64

bash tests/release/release_test.sh --template "$template" \
  --fixtures32 build/win32/tests/wine --fixtures64 build/win64/tests/wine \
  --iscc build/innosetup/node_modules/innosetup/bin/ISCC.exe
