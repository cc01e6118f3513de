# The Inno Setup kit's driver for the cases every kit must pass
# (installer/tests/kit_cases.sh), and its own cases (wine_cases.sh).
# Sourced by tests/wine/run_case.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034  # kit_cases.sh reads these names
# shellcheck source=wine_cases.sh
source "${BASH_SOURCE[0]%/*}/wine_cases.sh"

KIT=inno

# The display, and the example compiled around both builds.
kit_prepare() { inno_prepare; }

# The example setup, once; its result file holds the outcome, then the
# names. Setup exits with 7 when it refuses (found, unknown), 0 otherwise.
kit_check() {
  local INNO_COLLECT=1 expected=7
  [ "${kit_expect_exit:-}" != 0 ] || expected=0
  inno_run example "$expected"
  kit_error=$inno_error
  kit_outcome='' kit_names=''
  [ -f "$c_e2e/result.txt" ] || return 0
  kit_outcome=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | head -n 1)
  kit_names=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | tail -n +2)
}

# shellcheck source=../../tests/kit_cases.sh
source "${BASH_SOURCE[0]%/*}/../../tests/kit_cases.sh"
