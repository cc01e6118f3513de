# The Inno Setup kit's driver for the cases every kit must pass
# (installer/tests/kit_cases.sh), and its own cases (wine_cases.sh).
# Sourced by tests/wine/run_case.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034  # kit_cases.sh reads these names
# shellcheck source=wine_cases.sh
source "${BASH_SOURCE[0]%/*}/wine_cases.sh"

KIT=inno
# The setup around the DLL with the check's short limit, a test build,
# stops a tool that never ends after 5 s.
kit_time_limit=5

# The display, and the example and the short-limit setup as compiled for
# this run.
kit_prepare() { inno_prepare short-limit; }

# Setup refuses, 7, unless the outcome is none.
kit_exit_for() { if [ "$1" = none ]; then echo 0; else echo 7; fi; }

# The example setup, once; its result file holds the outcome, then the
# names. A refusal for names found must name them in Setup's log.
kit_check() {
  local INNO_COLLECT=1 inno_temp=${kit_temp:-} setup=example INNO_LAUNCHER=
  local INNO_CLOSE=${kit_close:-}
  [ -z "${kit_timed_out:-}" ] || setup=short-limit
  [ -z "${kit_unelevated:-}" ] || INNO_LAUNCHER=$(kit_unelevated_launcher)
  inno_run "$setup" "$(kit_exit_for "${kit_want:-found}")"
  kit_error=$inno_error kit_exit=$inno_exit kit_outcome='' kit_names=''
  [ -f "$c_e2e/result.txt" ] || return 0
  kit_outcome=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | head -n 1)
  kit_names=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | tail -n +2)
  if [ "$kit_outcome" = found ] && [ -z "$kit_error" ] &&
    ! grep -q 'Close these programs:' "$c_e2e/setup.log"; then
    kit_error="the log shows no refusal naming the programs"
  fi
}

# kit_ran_build x86|x64: Setup's log names the build it ran.
kit_ran_build() {
  local build=x64
  [ "$1" = x64 ] || build=32-bit
  grep -q "setup-processes: running the $build build" "$c_e2e/setup.log" ||
    fail "the log names no $build build"
}

kit_tools_running() { inno_tools_running; }

# shellcheck source=../../tests/kit_cases.sh
source "${BASH_SOURCE[0]%/*}/../../tests/kit_cases.sh"
