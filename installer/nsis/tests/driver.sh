# The NSIS kit's driver for the cases every kit must pass
# (installer/tests/kit_cases.sh), and its own cases (wine_cases.sh).
# Sourced by tests/wine/run_case.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034  # kit_cases.sh reads these names
# shellcheck source=wine_cases.sh
source "${BASH_SOURCE[0]%/*}/wine_cases.sh"

KIT=nsis
# Arguments nsis_probe_row gives the probe.
nsis_probe_arguments=()
# The example on the check's short limit, a test build, stops a tool that
# never ends after 5 s.
kit_time_limit=5

kit_prepare() { :; }

# The example exits with 1 when the outcome is unknown (the error flag).
kit_exit_for() { if [ "$1" = unknown ]; then echo 1; else echo 0; fi; }

# The example installer, once; its result file holds the outcome, then the
# names.
kit_check() {
  local NSIS_COLLECT=1 nsis_temp=${kit_temp:-}
  local example=${nsis_example_artifact:-nsis_example}
  local NSIS_UNELEVATED=${kit_unelevated:-}
  [ -z "${kit_timed_out:-}" ] || example=nsis_example_short_limit
  local arguments=()
  [ -z "${kit_close:-}" ] || arguments=(-- /CLOSE)
  nsis_run "$(artifact "$example")" "0 1" "${arguments[@]}"
  kit_error=$nsis_error kit_exit=$nsis_exit kit_outcome='' kit_names=''
  [ -f "$c_e2e/result.txt" ] || return 0
  kit_outcome=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | head -n 1)
  kit_names=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | tail -n +2)
}

# The report's names tell which build ran.
kit_ran_build() { :; }

kit_tools_running() { nsis_pids_of "$nsis_copy_pattern"; }

# shellcheck source=../../tests/kit_cases.sh
source "${BASH_SOURCE[0]%/*}/../../tests/kit_cases.sh"

# The closing scenes again with the amd64-unicode example, which loads the
# 64-bit plug-in: nsis_amd64_close_<scene>.
for scene in $(declare -F | sed -n 's/^declare -f kit_scene_\(close_.*\)$/\1/p'); do
  CASE_BUILD["nsis_amd64_$scene"]=x64
  eval "case_nsis_amd64_$scene() {
    local nsis_example_artifact=nsis_example_amd64
    kit_scene_$scene
  }"
done
