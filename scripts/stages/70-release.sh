#!/usr/bin/env bash
# The release: two clones at other paths and times give the same bytes, and a
# release signed with a throwaway key verifies and runs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source scripts/lib.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}" "${SIGNING_PACKAGES[@]}" \
  "${RELEASE_TEST_PACKAGES[@]}"

# The Wine cases take their holder, module and locker from the test builds.
fixtures=(e2e_holder e2e_module e2e_report_locker)
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(build_jobs)" --target "${fixtures[@]}" \
    >/dev/null
done
template=$PWD/build/wine-prefixes/win64
bash tests/wine/end_to_end_test.sh --make-template "$template" win64

bash tests/release/release_test.sh --template "$template" \
  --fixtures32 build/win32/tests/wine --fixtures64 build/win64/tests/wine
