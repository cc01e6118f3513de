# Cases of the MSI kit (sourced by tests/wine/run_case.sh): the example package
# installed by Wine's msiexec against real holders. The action's properties
# are read from msiexec's verbose log, Windows' exit code through cmd, since
# the Unix status of "wine msiexec" is the code modulo 256.
# shellcheck shell=bash
# The driver sets work, c_e2e, report and the fixtures, and reads CASE_*.
# shellcheck disable=SC2034,SC2154

# msi_exec LOG ARGUMENT...: one quiet msiexec run with a verbose log at
# C:\e2e\LOG; sets msi_exit to its Windows exit code.
msi_exec() {
  local log=$1 output status=0
  shift
  # !errorlevel! is read after msiexec ends; %errorlevel% would be expanded
  # when cmd reads the line, before. cmd's own status is msiexec's code
  # modulo 256, so only a timeout counts.
  output=$(timeout 180 wine cmd /v:on /c \
    "start /wait msiexec $* /qn /l*v $(windows_path "$log") & echo msiexec-exit=!errorlevel!" \
    2>"$work/msiexec.err" | tr -d '\r') || status=$?
  [ "$status" -ne 124 ] ||
    fail "msiexec $* did not finish: $(cat "$work/msiexec.err")"
  msi_exit=$(sed -n 's/^msiexec-exit=//p' <<<"$output")
  [[ $msi_exit =~ ^[0-9]+$ ]] || fail "msiexec $* gave no exit code: $output"
}

# The value the log's property dump gives NAME; empty when it has none (the
# installer drops a property set to an empty value).
log_property() {
  local log=$1 name=$2
  { grep -a "^Property(S): $name = " "$c_e2e/$log" || true; } | tail -n 1 |
    sed "s/^Property(S): $name = //" | tr -d '\r'
}

expect_property() {
  local log=$1 name=$2 expected=$3 actual
  [ -f "$c_e2e/$log" ] || fail "msiexec wrote no log $log"
  actual=$(log_property "$log" "$name")
  [ "$actual" = "$expected" ] ||
    fail "$log: $name is [$actual], expected [$expected]"
}

# The example's one file, wherever the package's bitness put it.
installed_payloads() {
  find "$WINEPREFIX/drive_c" -path '*/Setup Processes Example/example.txt'
}

# Whether the product that LOG installed is registered, in the registry view
# of the package's bitness.
product_registered() {
  local log=$1 arch=$2 code view=32
  code=$(log_property "$log" ProductCode)
  [ -n "$code" ] || fail "$log names no ProductCode"
  [ "$arch" = x86 ] || view=64
  wine reg query \
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" \
    /reg:$view >/dev/null 2>&1
}

# Neither the tool's temporary copy nor anything else of the action's may
# stay in the temporary-files directory.
expect_no_tool_copy() {
  local left
  left=$(find "$(dirname "$report")" -maxdepth 1 -iname 'spr*.tmp')
  [ -z "$left" ] || fail "the tool's temporary copy stayed: $left"
}

# msi_install ARCH NAMES OUTCOME TOOL_ROW [PROPERTY=VALUE...]: installs the
# example package for ARCH, which must succeed with these properties set, and
# uninstalls it again.
msi_install() {
  local arch=$1 names=$2 outcome=$3 tool_row=$4 package log
  shift 4
  package=example-$arch.msi
  log=install-$arch.log
  [ -e "$c_e2e/$package" ] || stage "$(artifact "msi_example_$arch")" "$package"
  msi_exec "$log" /i "$(windows_path "$package")" "$@"
  expect_property "$log" COLLIDING_PROCESSES "$names"
  expect_property "$log" SETUP_PROCESSES_OUTCOME "$outcome"
  expect_property "$log" SetupProcessesTool "$tool_row"
  [ "$msi_exit" -eq 0 ] || fail "the $arch install exited with $msi_exit"
  [ -n "$(installed_payloads)" ] || fail "the $arch install installed nothing"
  product_registered "$log" "$arch" || fail "the $arch product is not registered"
  expect_no_tool_copy
  msi_exec "uninstall-$arch.log" /x "$(windows_path "$package")"
  [ "$msi_exit" -eq 0 ] || fail "the $arch uninstall exited with $msi_exit"
  [ -z "$(installed_payloads)" ] || fail "left installed: $(installed_payloads)"
  ! product_registered "$log" "$arch" || fail "the $arch product stays registered"
}

# Every MSI case needs both builds' tools, which only the x64 build has.
for msi_case in no_holder one_name_twice mixed_bitness_picks_x64_tool \
  x64_package win32_prefix_picks_32_bit_tool undeletable_report \
  launch_condition_stops_install; do
  CASE_BUILD["msi_$msi_case"]=x64
done
unset msi_case
CASE_PREFIX_KIND[msi_win32_prefix_picks_32_bit_tool]=win32

# With the launch condition on, as the include leaves it.
case_msi_no_holder() {
  stage "$module_dll" other/Unrelated.dll
  start_holder Other.exe other/Unrelated.dll
  msi_install x86 '' none SetupProcessesTool64
}

case_msi_one_name_twice() {
  stage "$module_dll" exact/Vellicor.dll
  stage "$module_dll" other/Unrelated.dll
  start_holder one/Holder.exe exact/Vellicor.dll
  start_holder two/Holder.exe exact/Vellicor.dll
  start_holder Other.exe other/Unrelated.dll
  msi_install x86 Holder.exe found SetupProcessesTool64 \
    SETUP_PROCESSES_ALLOW_RUNNING=1
}

# Only the x64 tool sees the 64-bit holder (see the mixed_bitness case), so
# both names mean it ran. The x86 package runs the 32-bit DLL, the x64 one
# the x64 DLL.
case_msi_mixed_bitness_picks_x64_tool() {
  start_holders_of_both_bitnesses
  msi_install x86 'Holder32.exe;Holder64.exe' found SetupProcessesTool64 \
    SETUP_PROCESSES_ALLOW_RUNNING=1
}

case_msi_x64_package() {
  start_holders_of_both_bitnesses
  msi_install x64 'Holder32.exe;Holder64.exe' found SetupProcessesTool64 \
    SETUP_PROCESSES_ALLOW_RUNNING=1
}

# The x64 tool cannot start on a 32-bit Windows: a name found means the
# 32-bit one ran.
case_msi_win32_prefix_picks_32_bit_tool() {
  stage "$module32_dll" exact/Vellicor.dll
  HOLDER=$holder32_exe start_holder Holder32.exe exact/Vellicor.dll
  msi_install x86 Holder32.exe found SetupProcessesTool32 \
    SETUP_PROCESSES_ALLOW_RUNNING=1
}

# A report held open without sharing cannot be deleted, so the tool's answer
# could not be told from it; the names given on the command line go too. The
# launch condition is on: an unknown outcome does not stop the install.
case_msi_undeletable_report() {
  hold_earlier_report Earlier.exe
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  msi_install x86 '' unknown SetupProcessesTool64 COLLIDING_PROCESSES=Stale.exe
  grep -aq '^setup-processes: unknown: an earlier report could not be removed' \
    "$c_e2e/install-x86.log" || fail "the log does not say why"
  expect_report Earlier.exe
}

# Wine does not log the condition's message; the exit code and the property
# show that the launch condition stopped the install.
case_msi_launch_condition_stops_install() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  stage "$(artifact msi_example_x86)" example-x86.msi
  msi_exec install.log /i "$(windows_path example-x86.msi)"
  expect_property install.log COLLIDING_PROCESSES Holder.exe
  expect_property install.log SETUP_PROCESSES_OUTCOME found
  [ "$msi_exit" -eq 1603 ] || fail "the install exited with $msi_exit, not 1603"
  [ -z "$(installed_payloads)" ] || fail "installed: $(installed_payloads)"
  ! product_registered install.log x86 || fail "the product was registered"
  expect_no_tool_copy
}
