# The MSI kit's driver for the cases every kit must pass
# (installer/tests/kit_cases.sh), and its own cases (wine_cases.sh).
# Sourced by tests/wine/run_case.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # kit_cases.sh reads these names
# shellcheck source=wine_cases.sh
source "${BASH_SOURCE[0]%/*}/wine_cases.sh"

KIT=msi

kit_prepare() { stage_package x86-allow; }

# One install of the example that allows running, so that every outcome
# installs; read from msiexec's log, the names as the property lists them.
kit_check() {
  local MSI_COLLECT=1
  msi_exec check.log /i "$(package_path x86-allow)"
  kit_error=$msi_error
  kit_outcome=$(log_property check.log SETUP_PROCESSES_OUTCOME)
  kit_names=$(log_property check.log COLLIDING_PROCESSES | tr ';' '\n')
}

# Installed, the next check would be a repair's: the product goes again.
kit_finish() {
  local MSI_COLLECT=1
  msi_exec uninstall.log /x "$(package_path x86-allow)"
}

# shellcheck source=../../tests/kit_cases.sh
source "${BASH_SOURCE[0]%/*}/../../tests/kit_cases.sh"
