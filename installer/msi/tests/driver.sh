# The MSI kit's driver for the cases every kit must pass
# (installer/tests/kit_cases.sh), and its own cases (wine_cases.sh).
# Sourced by tests/wine/run_case.sh.
# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # kit_cases.sh reads these names
# shellcheck source=wine_cases.sh
source "${BASH_SOURCE[0]%/*}/wine_cases.sh"

KIT=msi
# The package with the test-only action, whose check stops a tool that
# never ends after 5 s.
kit_time_limit=5
# msiexec's verbose log, where the case reads the names, is written in the
# ANSI code page: names outside it come out as "?".
KIT_CANNOT_SHOW=(names_in_order)

# The example that allows running installs while names are found; the
# short-limit one, on the default policy, refuses when unknown, 1603.
kit_package() {
  if [ -n "${kit_timed_out:-}" ]; then
    echo x86-short-limit
  elif [ -n "${kit_close:-}" ]; then
    echo x86-close
  else
    echo x86-allow
  fi
}

kit_prepare() { :; }

# The package that closes allows no running program, as a package that
# closes them would.
kit_exit_for() {
  if [ "$1" = unknown ] || { [ "$1" = found ] && [ -n "${kit_close:-}" ]; }; then
    echo 1603
  else
    echo 0
  fi
}

# One install of the example, with the command line's forged values that
# none may survive; read from msiexec's log, the names as the property
# lists them.
kit_check() {
  local MSI_COLLECT=1 msi_temp=${kit_temp:-} package MSI_LAUNCHER=
  [ -z "${kit_unelevated:-}" ] || MSI_LAUNCHER=$(kit_unelevated_launcher)
  package=$(kit_package)
  stage_package "$package"
  msi_exec check.log /i "$(package_path "$package")" "${msi_forged[@]}"
  kit_error=$msi_error kit_exit=$msi_exit
  kit_outcome=$(log_property check.log SETUP_PROCESSES_OUTCOME)
  kit_names=$(log_property check.log COLLIDING_PROCESSES | tr '|' '\n')
  if [ "$kit_outcome" = unknown ] && [ -n "${kit_timed_out:-}" ] &&
    ! grep -aq 'setup-processes: unknown: the tool did not end within 5 s' \
      "$c_e2e/check.log"; then
    kit_error="the log does not say why: $(action_lines check.log)"
  fi
}

# Installed, the next check would be a repair's: the product goes again,
# and its uninstall checks too, with the same outcome where one was asked.
kit_finish() {
  local MSI_COLLECT=1 package
  package=$(kit_package)
  # A run that left no log at all (msiexec never got going, as under a heavy
  # load it once did not) installed nothing, and the next run may go on.
  [ -f "$c_e2e/check.log" ] || return 0
  product_registered check.log x86 || return 0
  msi_exec uninstall.log /x "$(package_path "$package")"
  [ -z "${kit_want:-}" ] || {
    [ "$msi_exit" -eq 0 ] || fail "the uninstall exited with $msi_exit"
    expect_property uninstall.log SETUP_PROCESSES_OUTCOME "$kit_want"
    ! product_registered check.log x86 || fail "the product stays registered"
  }
}

# kit_ran_build x86|x64: the tool row the action chose.
kit_ran_build() {
  local row=SetupProcessesTool64
  [ "$1" = x64 ] || row=SetupProcessesTool32
  expect_property check.log SetupProcessesTool "$row"
}

kit_tools_running() { processes_named setup-processes.exe; }

# shellcheck source=../../tests/kit_cases.sh
source "${BASH_SOURCE[0]%/*}/../../tests/kit_cases.sh"
