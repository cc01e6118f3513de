# Cases of the MSI kit (sourced by tests/wine/run_case.sh): the example
# packages run by Wine's msiexec against real holders and attackers. The
# action's properties are read from msiexec's verbose log, Windows' exit code
# through cmd, since the Unix status of "wine msiexec" is the code modulo 256.
# shellcheck shell=bash
# The driver sets work, c_e2e, report and the fixtures, and reads CASE_*.
# shellcheck disable=SC2034,SC2154

# shellcheck source=../../tests/dialogs.sh
source "${BASH_SOURCE[0]%/*}/../../tests/dialogs.sh"

# Values a command line could give to make the check say "none" or go away;
# every run of a case gets them, and none may survive.
msi_forged=(COLLIDING_PROCESSES=Evil.exe SETUP_PROCESSES_OUTCOME=none
  SetupProcessesRunKind=change SetupProcessesTool=SetupProcessesTool32
  SetupProcessesAllowRunning=yes SETUP_PROCESSES_ALLOW_RUNNING=1
  'SetupProcessesSkip="install;upgrade;repair;patch;uninstall;change"'
  SetupProcessesFailOn=none SETUP_PROCESSES_FAIL_ON=none)

# msi_exec LOG ARGUMENT...: one quiet msiexec run with a verbose log at
# C:\e2e\LOG; sets msi_exit to its Windows exit code. Whatever the run left
# in the temporary-files directory (msi_temp, if set) that was not there
# before fails the case;
# with MSI_COLLECT set, it goes to msi_error instead. MSI_LAUNCHER, a
# Windows path, starts msiexec (e.g. with an unelevated token).
msi_exec() {
  local log=$1 output status=0 before left
  shift
  before=$(msi_temp_entries)
  # !errorlevel! is read after msiexec ends; %errorlevel% would be expanded
  # when cmd reads the line, before. cmd's own status is msiexec's code
  # modulo 256, so only a timeout counts.
  output=$(timeout 300 wine cmd /v:on /c \
    "start /wait ${MSI_LAUNCHER:+$MSI_LAUNCHER }msiexec $* /qn /l*v $(windows_path "$log") & echo msiexec-exit=!errorlevel!" \
    2>"$work/msiexec.err" | tr -d '\r') || status=$?
  [ "$status" -ne 124 ] ||
    fail "msiexec $* did not finish: $(cat "$work/msiexec.err")"
  msi_exit=$(sed -n 's/^msiexec-exit=//p' <<<"$output")
  [[ $msi_exit =~ ^[0-9]+$ ]] || fail "msiexec $* gave no exit code: $output"
  left=$(comm -13 <(echo "$before") <(msi_temp_entries))
  msi_error=
  [ -z "$left" ] || msi_error="msiexec $* left: $left"
  [ -n "${MSI_COLLECT:-}" ] || [ -z "$msi_error" ] || fail "$msi_error"
}

# What is in the user's %TEMP% (msi_temp, if set) and in C:\Windows\Temp,
# where an elevated check makes its directory, one a line with the folder's
# name.
msi_temp_entries() {
  local windows_temp=$WINEPREFIX/drive_c/windows/temp
  find "${msi_temp:-$(dirname "$report")}" "$windows_temp" -mindepth 1 \
    -maxdepth 1 2>/dev/null | sort
}

# The value the log's property dump gives NAME; empty when it has none (the
# installer drops a property set to an empty value).
log_property() {
  local log=$1 name=$2
  { grep -a "^Property(S): $name = " "$c_e2e/$log" || true; } | tail -n 1 |
    sed "s/^Property(S): $name = //" | tr -d '\r'
}

# The action's own lines of LOG, to say why a case failed.
action_lines() {
  { grep -a 'setup-processes: ' "$c_e2e/$1" || true; } | tr -d '\r'
}

expect_property() {
  local log=$1 name=$2 expected=$3 actual
  [ -f "$c_e2e/$log" ] || fail "msiexec wrote no log $log"
  actual=$(log_property "$log" "$name")
  [ "$actual" = "$expected" ] ||
    fail "$log: $name is [$actual], expected [$expected];" \
      "the action said: $(action_lines "$log")"
}

# expect_check LOG KIND OUTCOME NAMES EXIT: what the action made of the run
# that LOG records, and msiexec's exit code.
expect_check() {
  local log=$1 kind=$2 outcome=$3 names=$4 exit=$5
  expect_property "$log" SetupProcessesRunKind "$kind"
  expect_property "$log" SETUP_PROCESSES_OUTCOME "$outcome"
  expect_property "$log" COLLIDING_PROCESSES "$names"
  [ "$msi_exit" -eq "$exit" ] ||
    fail "$log: msiexec exited with $msi_exit, not $exit;" \
      "the action said: $(action_lines "$log")"
}

# The example's one file, wherever the package's bitness put it.
installed_payloads() {
  find "$WINEPREFIX/drive_c" -path '*/Setup Processes Example/example.txt'
}

# Whether the product that LOG ran is registered, in the registry view of
# the package's bitness.
product_registered() {
  local log=$1 arch=$2 code view=32
  code=$(log_property "$log" ProductCode)
  [ -n "$code" ] || fail "$log names no ProductCode"
  [ "$arch" = x86 ] || view=64
  wine reg query \
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" \
    /reg:$view >/dev/null 2>&1
}

expect_installed() {
  product_registered "$1" x86 || fail "$1: the product is not registered"
  [ -n "$(installed_payloads)" ] || fail "$1: the payload is not installed"
}

expect_not_installed() {
  ! product_registered "$1" x86 || fail "$1: the product stays registered"
  [ -z "$(installed_payloads)" ] || fail "left installed: $(installed_payloads)"
}

# stage_package VARIANT: C:\e2e\example-VARIANT.msi, e.g. x86, x86-allow.
stage_package() {
  [ -e "$c_e2e/example-$1.msi" ] ||
    stage "$(artifact "msi_example_$1")" "example-$1.msi"
}

package_path() { windows_path "example-$1.msi"; }

# msi_install VARIANT ARCH NAMES OUTCOME TOOL_ROW [PROPERTY=VALUE...]:
# installs the example package VARIANT, which must succeed with these
# properties set, and uninstalls it again (the check runs then too).
msi_install() {
  local variant=$1 arch=$2 names=$3 outcome=$4 tool_row=$5 log
  shift 5
  log=install-$arch.log
  stage_package "$variant"
  msi_exec "$log" /i "$(package_path "$variant")" "$@"
  expect_property "$log" COLLIDING_PROCESSES "$names"
  expect_property "$log" SETUP_PROCESSES_OUTCOME "$outcome"
  expect_property "$log" SetupProcessesTool "$tool_row"
  [ "$msi_exit" -eq 0 ] || fail "the $arch install exited with $msi_exit"
  [ -n "$(installed_payloads)" ] || fail "the $arch install installed nothing"
  product_registered "$log" "$arch" || fail "the $arch product is not registered"
  msi_exec "uninstall-$arch.log" /x "$(package_path "$variant")"
  [ "$msi_exit" -eq 0 ] || fail "the $arch uninstall exited with $msi_exit"
  expect_property "uninstall-$arch.log" SETUP_PROCESSES_OUTCOME "$outcome"
  [ -z "$(installed_payloads)" ] || fail "left installed: $(installed_payloads)"
  ! product_registered "$log" "$arch" || fail "the $arch product stays registered"
}

start_module_holder() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
}

# The example's first version, installed while nothing holds the module.
install_first_version() {
  stage_package x86
  msi_exec first.log /i "$(package_path x86)"
  expect_check first.log install none '' 0
  expect_installed first.log
}

# Every MSI case needs both builds' tools, which only the x64 build has.
for msi_case in x64_package launch_condition_stops_install first_install \
  major_upgrade major_upgrade_with_holder repair repair_with_holder \
  minor_upgrade minor_upgrade_with_holder uninstall uninstall_with_holder \
  skipped_kinds planted_report unusable_tmp; do
  CASE_BUILD["msi_$msi_case"]=x64
done
unset msi_case

case_msi_x64_package() {
  start_holders_of_both_bitnesses
  msi_install x64-allow x64 'Holder32.exe|Holder64.exe' found \
    SetupProcessesTool64
}

# Names found stop a first install, the command line's values
# notwithstanding. Wine does not log the message.
case_msi_launch_condition_stops_install() {
  start_module_holder
  stage_package x86
  msi_exec install.log /i "$(package_path x86)" "${msi_forged[@]}"
  expect_check install.log install found Holder.exe 1603
  [ -z "$(installed_payloads)" ] || fail "installed: $(installed_payloads)"
  ! product_registered install.log x86 || fail "the product was registered"
}

# A close only the package's own Property table asks for: on the command
# line, in either case of letters, SetupProcessesClose closes nothing, and
# the found holder stops the install.
case_msi_close_only_on_the_command_line() {
  local graceful
  start_display
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  stage_package x86
  msi_exec install.log /i "$(package_path x86)" SetupProcessesClose=yes \
    SETUPPROCESSESCLOSE=yes
  expect_check install.log install found Graceful.exe 1603
  expect_property install.log SETUP_PROCESSES_CLOSED ''
  kit_expect_running "$graceful" Graceful.exe
}

# The package that closes names what it closed; the install goes on.
case_msi_close_names_what_it_closed() {
  local graceful
  start_display
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  stage_package x86-close
  msi_exec install.log /i "$(package_path x86-close)" \
    SETUP_PROCESSES_CLOSED=Evil.exe
  expect_check install.log install none '' 0
  expect_property install.log SETUP_PROCESSES_CLOSED Graceful.exe
  kit_expect_closed "$graceful" Graceful.exe
  expect_installed install.log
  msi_exec uninstall.log /x "$(package_path x86-close)"
  [ "$msi_exit" -eq 0 ] || fail "the uninstall exited with $msi_exit"
}

# --- Every kind of run checks; each without a holder and with one.

case_msi_first_install() {
  stage_package x86
  msi_exec install.log /i "$(package_path x86)" "${msi_forged[@]}"
  expect_check install.log install none '' 0
  expect_installed install.log
}

# The new product's check stands for the upgrade; the old product's removal
# that it starts checks as an uninstall of its own.
case_msi_major_upgrade() {
  install_first_version
  stage_package x86-major
  msi_exec upgrade.log /i "$(package_path x86-major)" "${msi_forged[@]}"
  expect_check upgrade.log upgrade none '' 0
  expect_installed upgrade.log
  ! product_registered first.log x86 || fail "the first version stays"
}

case_msi_major_upgrade_with_holder() {
  install_first_version
  start_module_holder
  stage_package x86-major
  msi_exec upgrade.log /i "$(package_path x86-major)" "${msi_forged[@]}"
  expect_check upgrade.log upgrade found Holder.exe 1603
  ! product_registered upgrade.log x86 || fail "the new version was registered"
  expect_installed first.log
}

# Wine's "msiexec /f" gives 1, so a repair is asked for by its properties.
case_msi_repair() {
  install_first_version
  msi_exec repair.log /i "$(package_path x86)" REINSTALL=ALL \
    REINSTALLMODE=amus "${msi_forged[@]}"
  expect_check repair.log repair none '' 0
  expect_installed first.log
}

case_msi_repair_with_holder() {
  install_first_version
  start_module_holder
  msi_exec repair.log /i "$(package_path x86)" REINSTALL=ALL \
    REINSTALLMODE=amus "${msi_forged[@]}"
  expect_check repair.log repair found Holder.exe 1603
  expect_installed first.log
}

# wixl builds no patches; a minor upgrade is the same kind of run (REINSTALL
# of the installed product from a newer package).
case_msi_minor_upgrade() {
  install_first_version
  stage_package x86-minor
  msi_exec minor.log /i "$(package_path x86-minor)" REINSTALL=ALL \
    REINSTALLMODE=vomus "${msi_forged[@]}"
  expect_check minor.log repair none '' 0
  expect_property minor.log ProductVersion 1.0.1
  expect_installed first.log
}

case_msi_minor_upgrade_with_holder() {
  install_first_version
  start_module_holder
  stage_package x86-minor
  msi_exec minor.log /i "$(package_path x86-minor)" REINSTALL=ALL \
    REINSTALLMODE=vomus "${msi_forged[@]}"
  expect_check minor.log repair found Holder.exe 1603
  expect_installed first.log
}

case_msi_uninstall() {
  install_first_version
  msi_exec uninstall.log /x "$(package_path x86)" "${msi_forged[@]}"
  expect_check uninstall.log uninstall none '' 0
  expect_not_installed first.log
}

case_msi_uninstall_with_holder() {
  install_first_version
  start_module_holder
  msi_exec uninstall.log /x "$(package_path x86)" "${msi_forged[@]}"
  expect_check uninstall.log uninstall found Holder.exe 1603
  expect_installed first.log
}

# A package that leaves out installs and uninstalls says so, and goes on
# while a holder runs; a repair, not left out, still checks.
case_msi_skipped_kinds() {
  start_module_holder
  stage_package x86-skip
  msi_exec install.log /i "$(package_path x86-skip)" "${msi_forged[@]}"
  expect_check install.log install skipped '' 0
  expect_installed install.log
  msi_exec repair.log /i "$(package_path x86-skip)" REINSTALL=ALL \
    REINSTALLMODE=amus "${msi_forged[@]}"
  expect_check repair.log repair found Holder.exe 1603
  msi_exec uninstall.log /x "$(package_path x86-skip)" "${msi_forged[@]}"
  expect_check uninstall.log uninstall skipped '' 0
  expect_not_installed install.log
}

# --- Attacks by a process of the installer's user.

# The processes of this prefix whose command line names IMAGE.
processes_named() {
  local pid
  for pid in $(prefix_processes "$WINEPREFIX"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qiF "$1" &&
      echo "$pid"
  done
  return 0
}

# Where the check makes its private directory: the system's temporary
# directory when elevated, as Wine runs msiexec.
temp_windows_path() { printf '%s\n' 'C:\windows\temp'; }

# A watcher that links a victim at the report's name in the directory where
# the check makes its own (not in the private directory below it: a
# standard user could not, though under Wine it could): the victim stays,
# and the answer is never "none". Its log holds the DACL it read back from
# the private directory.
case_msi_planted_report() {
  local line dacl
  start_module_holder
  printf 'victim bytes\r\n' >"$c_e2e/victim.txt"
  cp "$c_e2e/victim.txt" "$work/victim.expected"
  stage "$(artifact planter)" Planter.exe
  start_fixture Planter.exe "$(temp_windows_path)" 'C:\e2e\victim.txt' \
    'C:\e2e\planter.log' top-only
  stage_package x86
  msi_exec install.log /i "$(package_path x86)"
  case $(log_property install.log SETUP_PROCESSES_OUTCOME) in
    found) expect_check install.log install found Holder.exe 1603 ;;
    unknown) expect_check install.log install unknown '' 1603 ;;
    *) fail "the outcome was not found or unknown while a holder ran" ;;
  esac
  cmp -s "$work/victim.expected" "$c_e2e/victim.txt" ||
    fail "the victim changed: $(show_bytes "$c_e2e/victim.txt")"
  line=$(grep -a 'sp-[0-9a-f]\{32\}'$'\t' "$c_e2e/planter.log" | head -n 1)
  [ -n "$line" ] || fail "the planter never saw the private directory"
  dacl=${line#*$'\t'}
  [[ $dacl == D:* ]] || fail "the private directory's DACL was not read: $dacl"
  # Whatever Wine makes of the descriptor, no one but its owner and the
  # system may be granted anything.
  ! grep -qE ';;;(WD|AU|BU|IU|S-1-1-0)\)' <<<"$dacl" ||
    fail "the private directory grants others access: $dacl"
}

# A %TMP% that cannot hold a directory, and a report of no names planted in
# C:\Windows\Temp, which every user may write: the run must not take it for
# "none". Wine's msiexec cannot run a DLL action at all then (1627, before
# any action); where the action runs, it cannot make its directory and says
# unknown.
case_msi_unusable_tmp() {
  local windows_temp=$WINEPREFIX/drive_c/windows/temp outcome
  start_module_holder
  : >"$c_e2e/not-a-directory"
  set_user_tmp 'C:\e2e\not-a-directory'
  mkdir -p "$windows_temp"
  : >"$windows_temp/$REPORT_NAME"
  stage_package x86
  msi_exec install.log /i "$(package_path x86)"
  outcome=$(log_property install.log SETUP_PROCESSES_OUTCOME)
  if [ -n "$outcome" ]; then
    expect_check install.log install unknown '' 1603
  else
    [ "$msi_exit" -ne 0 ] || fail "the install went on without a check"
    [ -z "$(installed_payloads)" ] || fail "installed without a check"
  fi
  [ ! -s "$windows_temp/$REPORT_NAME" ] || fail "the planted report changed"
  rm -f "$windows_temp/$REPORT_NAME"
}

# --- The kind of run as the installer itself sees it.

# msi_exec_line LOG LINE: as msi_exec, with LINE handed to msiexec verbatim
# from a batch file, so that a quoted value keeps its spaces (cmd /c with
# the line as an argument would escape its quotes). MSI_LAUNCHER, a Windows
# path, starts msiexec (e.g. with an unelevated token).
msi_exec_line() {
  local log=$1 line=$2 output status=0 before left
  before=$(msi_temp_entries)
  printf 'start /wait %smsiexec %s /qn /l*v %s\r\necho msiexec-exit=%%errorlevel%%\r\n' \
    "${MSI_LAUNCHER:+$MSI_LAUNCHER }" "$line" "$(windows_path "$log")" \
    >"$c_e2e/msiexec.cmd"
  output=$(timeout 300 wine cmd /c 'C:\e2e\msiexec.cmd' \
    2>"$work/msiexec.err" | tr -d '\r') || status=$?
  [ "$status" -ne 124 ] ||
    fail "msiexec $line did not finish: $(cat "$work/msiexec.err")"
  msi_exit=$(sed -n 's/^msiexec-exit=//p' <<<"$output")
  [[ $msi_exit =~ ^[0-9]+$ ]] || fail "msiexec $line gave no exit code: $output"
  left=$(comm -13 <(echo "$before") <(msi_temp_entries))
  [ -z "$left" ] || fail "msiexec $line left: $left"
}

# One row: NAME, the package installed first (or -), the package run, its
# command line, then the kinds the action names, its outcome, msiexec's
# exit code, and whether the product run is registered afterwards. A holder
# runs throughout, so a run that checks stops with 1603 and changes nothing,
# and one left out goes on. x86-skip leaves out installs and uninstalls,
# x86-skip-upgrade-patch (2.0.0) major upgrades and patches.
msi_kind_rows=(
  # A package's own skip list works on the runs it names.
  'install_left_out|-|x86-skip|/i PACKAGE|install|skipped|0|yes'
  'uninstall_left_out|x86-skip|x86-skip|/x PACKAGE|uninstall|skipped|0|no'
  # The installer compares REMOVE exactly (without regard to case): "all"
  # uninstalls, and so is left out.
  'remove_lower_case_all|x86-skip|x86-skip|/i PACKAGE REMOVE=all|uninstall|skipped|0|no'
  # " ALL" and "ALL " are no removal of all to it: with REINSTALL the run
  # repairs, which is checked.
  'remove_space_all_repairs|x86-skip|x86-skip|/i PACKAGE REINSTALL=ALL REINSTALLMODE=amus REMOVE=" ALL"|change+repair|found|1603|yes'
  'remove_all_space_repairs|x86-skip|x86-skip|/i PACKAGE REINSTALL=ALL REINSTALLMODE=amus REMOVE="ALL "|change+repair|found|1603|yes'
  # REMOVE=ALL beside REINSTALL: Wine keeps the product (the installer
  # applies REINSTALL after REMOVE); a run of both kinds is checked unless
  # both are left out.
  'remove_all_with_reinstall|x86-skip|x86-skip|/i PACKAGE REINSTALL=ALL REINSTALLMODE=amus REMOVE=ALL|uninstall+repair|found|1603|yes'
  # An upgrade code on the command line upgrades nothing: a first install.
  # Wine repairs with a PATCH that names no patch: a repair too, checked.
  'forged_patch_repairs|x86-skip-upgrade-patch|x86-skip-upgrade-patch|/i PACKAGE REINSTALL=ALL REINSTALLMODE=amus PATCH=C:\e2e\none.msp|patch+repair|found|1603|yes'
  'forged_upgrade_code|-|x86-skip-upgrade-patch|/i PACKAGE WIX_UPGRADE_DETECTED={6D2E9B17-3C4A-4F85-B0D1-9A7E5C3F2B60} UPGRADINGPRODUCTCODE={6D2E9B17-3C4A-4F85-B0D1-9A7E5C3F2B60}|install|found|1603|no'
)

# msi_kind_row NAME: runs the row of that name.
msi_kind_row() {
  local row name first package line kinds outcome exit registered
  for row in "${msi_kind_rows[@]}"; do
    [[ $row == "$1|"* ]] && break
  done
  IFS='|' read -r name first package line kinds outcome exit registered \
    <<<"$row"
  [ "$name" = "$1" ] || fail "no row $1"
  stage_package "$package"
  if [ "$first" != - ]; then
    stage_package "$first"
    msi_exec first.log /i "$(package_path "$first")"
    [ "$msi_exit" -eq 0 ] || fail "installing $first first gave $msi_exit"
  fi
  start_module_holder
  msi_exec_line run.log "${line/PACKAGE/$(package_path "$package")}"
  expect_check run.log "$kinds" "$outcome" \
    "$([ "$outcome" = found ] && echo Holder.exe)" "$exit"
  if [ "$registered" = yes ]; then
    product_registered run.log x86 || fail "$package is not registered"
  else
    ! product_registered run.log x86 || fail "$package stays registered"
  fi
}

for msi_row in "${msi_kind_rows[@]}"; do
  msi_case=msi_kind_${msi_row%%|*}
  CASE_BUILD["$msi_case"]=x64
  eval "case_$msi_case() { msi_kind_row ${msi_row%%|*}; }"
done
unset msi_row msi_case

# A real major upgrade that the new package leaves out: the old product's
# removal, which RemoveExistingProducts starts with the old package's own
# check and policy, still checks as an uninstall and refuses. Under Wine the
# refusal stops nothing: RemoveExistingProducts goes on, and both versions
# stay registered.
case_msi_kind_major_upgrade_left_out() {
  install_first_version
  start_module_holder
  stage_package x86-skip-upgrade-patch
  msi_exec upgrade.log /i "$(package_path x86-skip-upgrade-patch)"
  expect_check upgrade.log upgrade skipped '' 0
  product_registered upgrade.log x86 || fail "the new version is not registered"
  # Without a holder the same upgrade removes it (msi_major_upgrade).
  product_registered first.log x86 || fail "the old version's removal went on"
}
CASE_BUILD[msi_kind_major_upgrade_left_out]=x64

# --- msiexec ended mid-check.

# msi_killed_mid_check elevated|unelevated: msiexec, with its custom-action
# server, is killed while the tool runs (a holder whose loader list never
# ends keeps it walking). The check holds its directory and copy marked to
# go when their handles close, the directory's handle closing after the
# copy's, and its job ends the tool, so nothing of it stays: no tool, no
# sp-* directory, no copy, where the directory was made (elevated:
# C:\Windows\Temp; unelevated: %TEMP%) or anywhere else.
msi_killed_mid_check() {
  local mode=$1 launcher=() tries=0 made where left
  local windows_temp=$WINEPREFIX/drive_c/windows/temp temp
  temp=$(dirname "$report")
  stage "$module_dll" exact/Vellicor.dll
  stage "$holder_exe" Circular.exe
  start_fixture Circular.exe 'C:\e2e\exact\Vellicor.dll' \
    --circular-loader-list
  stage_package x86
  if [ "$mode" = unelevated ]; then
    stage "$(artifact unelevated)" Unelevated.exe
    launcher=("$(windows_path Unelevated.exe)")
    where=$temp
  else
    where=$windows_temp
  fi
  wine "${launcher[@]}" msiexec /i "$(package_path x86)" /qn \
    >"$work/msiexec.out" 2>&1 &
  background_pids+=($!)
  while [ -z "$(processes_named '\sp-')" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || fail "the tool did not start in 60 s"
    sleep 0.1
  done
  made=$(find "$temp" "$windows_temp" -maxdepth 1 -name 'sp-*' 2>/dev/null)
  [ "$(dirname "$made")" = "$where" ] ||
    fail "the $mode check's directory is not in $where: $made"
  # shellcheck disable=SC2046  # one pid a word
  kill -9 $(processes_named msiexec)
  tries=0
  while [ -n "$(processes_named '\sp-')" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "the tool outlived msiexec by 10 s"
    sleep 0.1
  done
  tries=0
  # By name, not by path: the checkout's own path may hold an "sp-".
  while left=$(find "$temp" "$windows_temp" -mindepth 1 -name 'sp-*' \
    2>/dev/null) && [ -n "$left" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "left after msiexec was killed: $left"
    sleep 0.1
  done
}

CASE_BUILD[msi_killed_mid_check]=x64
case_msi_killed_mid_check() { msi_killed_mid_check elevated; }
CASE_BUILD[msi_killed_mid_check_unelevated]=x64
case_msi_killed_mid_check_unelevated() { msi_killed_mid_check unelevated; }

# --- The longest %TEMP%.

# msi_temp_of_length N: a %TMP% of N characters, the directory made.
msi_temp_of_length() {
  local path='C:\e2e\t' room unix
  while [ ${#path} -lt "$1" ]; do
    room=$(($1 - ${#path} - 1))
    [ "$room" -le 200 ] || room=200
    path+="\\$(printf '%*s' "$room" '' | tr ' ' d)"
  done
  unix=${path//\\//}
  mkdir -p "$WINEPREFIX/drive_c/${unix#C:/}"
  set_user_tmp "$path"
}

# Unelevated, the check's directory is made in %TEMP%, and the tool's report
# in it must still fit in a path of MAX_PATH: a %TEMP% of 188 characters
# works, one longer says unknown (never none). (Elevated, the directory is
# in C:\Windows\Temp, whatever %TEMP% is.)
CASE_BUILD[msi_longest_temp_unelevated]=x64
case_msi_longest_temp_unelevated() {
  local length outcome exit
  local dacl='D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)'
  stage_package x86
  stage "$(artifact unelevated)" Unelevated.exe
  for length in 188 189; do
    msi_temp_of_length "$length"
    outcome=none exit=0
    [ "$length" -eq 188 ] || outcome=unknown exit=1603
    MSI_LAUNCHER=$(windows_path Unelevated.exe) \
      msi_exec_line "temp-$length.log" "/i $(package_path x86)"
    expect_check "temp-$length.log" install "$outcome" '' "$exit"
    # An unelevated token: the owner, the user, may write the directory too.
    grep -aF "private directory C:\\e2e\\t\\" "$c_e2e/temp-$length.log" |
      grep -qF "with $dacl" ||
      fail "not the unelevated directory: $(action_lines "temp-$length.log")"
    [ "$exit" -ne 0 ] ||
      msi_exec "remove-$length.log" /x "$(package_path x86)"
  done
}

# --- A run with a user interface ------------------------------------------------

# msi_start_with_ui LOG ARGUMENT...: msiexec with its user interface (no /q)
# and a verbose log at C:\e2e\LOG, in the background on the case's display
# (start_display, before the case's first Wine process);
# msi_wait_with_ui then sets msi_exit to its Windows exit code.
msi_start_with_ui() {
  local log=$1
  shift
  start_display
  wine cmd /v:on /c \
    "start /wait msiexec $* /l*v $(windows_path "$log") & echo msiexec-exit=!errorlevel!" \
    >"$work/msiexec-ui.out" 2>"$work/msiexec-ui.err" &
  msi_ui_pid=$!
  background_pids+=("$msi_ui_pid")
}
msi_wait_with_ui() {
  timeout 300 tail --pid="$msi_ui_pid" -f /dev/null ||
    fail "msiexec did not finish: $(cat "$work/msiexec-ui.err")"
  msi_exit=$(tr -d '\r' <"$work/msiexec-ui.out" | sed -n 's/^msiexec-exit=//p')
  [[ $msi_exit =~ ^[0-9]+$ ]] ||
    fail "msiexec gave no exit code: $(cat "$work/msiexec-ui.out")"
}

# With a user interface, a holder found is a Windows Installer message with
# Retry and Cancel: once the case has ended the holder, Retry checks again,
# finds none, and the install goes on, without starting it again.
case_msi_retry_with_ui() {
  start_display
  stage_package x86
  stage "$module_dll" exact/Vellicor.dll
  stage "$holder_exe" Holder.exe
  kit_start_fixture Holder wine "$(windows_path Holder.exe)" \
    "$(windows_path exact/Vellicor.dll)"
  msi_start_with_ui ui.log /i "$(package_path x86)"
  dialog_window 'Windows Installer' >/dev/null
  kit_stop_fixture Holder
  # Retry is the message's first button, which Return presses.
  dialog_press 'Windows Installer' Return
  msi_wait_with_ui
  [ "$msi_exit" -eq 0 ] ||
    fail "msiexec exited with $msi_exit; the action said: $(action_lines ui.log)"
  grep -qa 'setup-processes: the person chose Retry: checking again' \
    "$c_e2e/ui.log" || fail "no Retry in the log: $(action_lines ui.log)"
  expect_installed ui.log
}

# Cancel stops the run as a quiet run stops: 1603, nothing installed.
case_msi_cancel_with_ui() {
  start_display
  stage_package x86
  start_module_holder
  msi_start_with_ui ui.log /i "$(package_path x86)"
  dialog_press 'Windows Installer' Escape
  msi_wait_with_ui
  [ "$msi_exit" -eq 1603 ] ||
    fail "msiexec exited with $msi_exit, not 1603;" \
      "the action said: $(action_lines ui.log)"
  grep -qa 'names were found and the package does not allow running' \
    "$c_e2e/ui.log" || fail "no refusal in the log: $(action_lines ui.log)"
  [ -z "$(installed_payloads)" ] || fail "installed: $(installed_payloads)"
}

# --- Explorer -----------------------------------------------------------------

# Where the package lets a run go on while names are found
# (SetupProcessesAllowRunning=yes), Windows Installer's own handling of a
# file in use takes over: with only Explorer holding the installed module,
# a repair that rewrites it leaves the new file scheduled to replace the one
# in use at the next restart, and says a restart is needed (3010); the one
# in use stays as it was.
case_msi_explorer_replaced_at_restart() {
  local module
  stage_package x86-module
  msi_exec install.log /i "$(package_path x86-module)"
  expect_check install.log install none '' 0
  module=$(find "$WINEPREFIX/drive_c" -path \
    '*/Setup Processes Example/Vellicor.dll' | head -n 1)
  [ -n "$module" ] || fail "the package installed no Vellicor.dll"
  # Changed, so that the repair has a file to rewrite.
  printf 'old' >>"$module"
  cp "$module" "$work/old-module"
  stage "$holder_exe" explorer.exe
  start_fixture explorer.exe "$(winepath -w "$module")"
  # Wine's "msiexec /f" gives 1: a repair asked for by its properties.
  msi_exec repair.log /i "$(package_path x86-module)" REINSTALL=ALL \
    REINSTALLMODE=amus
  expect_check repair.log repair found explorer.exe 3010
  kit_expect_scheduled "$module" "$work/old-module" \
    'Setup Processes Example\Vellicor.dll'
}

# The message names each program as a person knows it (a quiet run writes
# it into the log), for exactly the processes found: a windowed holder by
# its window's title, one without windows by its image's description
# (spelt out, since a process chooses it), a console one with neither by
# its image name alone; COLLIDING_PROCESSES keeps the image names.
case_msi_names_as_a_person_knows_them() {
  local shown
  start_display
  stage_package x86
  kit_holders_known_by_name exact/Vellicor.dll
  msi_exec install.log /i "$(package_path x86)"
  expect_check install.log install found \
    'Console.exe|Described.exe|Refusing.exe' 1603
  shown='Vellicor.dll: Console.exe, Described.exe (Described holder'
  shown+=' <U+202E>exe.txt), Refusing.exe (Window holder).'
  grep -qaF "$shown" "$c_e2e/install.log" ||
    fail "the message did not name them so: $(grep -a 'Vellicor.dll: ' \
      "$c_e2e/install.log" | tr -d '\r' | head -n 2)"
}
