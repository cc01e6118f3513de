# Cases of the kits' one check (sourced by tests/wine/run_case.sh): the check
# over Wine's own calls, with a stand-in for the tool, in a prefix a case
# may rearrange. What Wine cannot show: owners (it makes every one up from
# the Unix user, so the owner rule is off there) and a junction made by a
# Windows program (it refuses FSCTL_SET_REPARSE_POINT); a Unix symbolic
# link stands in for the junction.
# shellcheck shell=bash
# The driver sets work, c_e2e and WINEPREFIX and reads CASE_*.
# shellcheck disable=SC2034,SC2154

# check_run MODE [LAUNCHER]: one check whose stand-in does MODE; its lines
# are left in $work/check.out, its outcome in check_outcome.
check_run() {
  local mode=$1 launcher=${2:-} status=0 command=()
  stage "$(artifact check_run)" check_run.exe
  stage "$(artifact check_stand_in)" stand_in.exe
  [ -z "$launcher" ] || {
    stage "$(artifact "$launcher")" launcher.exe
    command=("$(windows_path launcher.exe)")
  }
  command+=("$(windows_path check_run.exe)" "$(windows_path stand_in.exe)")
  SETUP_PROCESSES_STAND_IN=$mode timeout 120 wine "${command[@]}" \
    >"$work/check.out" 2>"$work/check.err" || status=$?
  tr -d '\r' <"$work/check.out" >"$work/check.lines"
  [ "$status" -eq 0 ] ||
    fail "check_run exited with $status: $(cat "$work/check.err")"
  check_outcome=$(sed -n 's/^outcome=//p' "$work/check.lines")
}

check_line() { sed -n "s/^$1=//p" "$work/check.lines"; }

expect_outcome() {
  [ "$check_outcome" = "$1" ] ||
    fail "outcome $check_outcome, expected $1: $(tr '\n' '|' <"$work/check.lines")"
}

# The private directory the check logged, as Windows names it.
private_directory() {
  local directory
  directory=$(check_line log | sed -n 's/^private directory \(.*\) with .*/\1/p')
  [ -n "$directory" ] || fail "no private directory was logged"
  echo "$directory"
}

# expect_made_in PARENT: the private directory was PARENT\sp-<32 hex
# digits> (letters' case aside) and is gone.
expect_made_in() {
  local directory
  directory=$(private_directory)
  [[ ${directory,,} =~ ^${1,,}sp-[0-9a-f]{32}$ ]] ||
    fail "the private directory $directory is not in $1"
  [ ! -e "$(winepath -u "$directory" 2>/dev/null)" ] || fail "$directory stayed"
}

# Elevated, the check never goes near the user's %TEMP%: however the user's
# processes arrange it, the tool runs in the system's temporary directory,
# which is empty again afterwards.
case_check_elevated_uses_system_temp() {
  local system_temp=$WINEPREFIX/drive_c/windows/temp before
  mkdir -p "$WINEPREFIX/drive_c/attacker"
  set_user_tmp 'C:\attacker'
  before=$(ls -A "$system_temp")
  check_run found
  [ "$(check_line user-temp)" = "C:\\attacker\\" ] ||
    fail "the user's %TEMP% is $(check_line user-temp), not C:\attacker"
  expect_outcome found
  # Wine makes every owner up from the Unix user: the rule is off there.
  check_line log | grep -qx 'no owners are kept for C:\\windows\\Temp: not judged' ||
    fail "owners were judged under Wine: $(check_line log)"
  expect_made_in "C:\\\\windows\\\\temp\\\\"
  [ "$(check_line name | tail -n 1)" = "$(private_directory)\\" ] ||
    fail "the stand-in's TEMP was not the private directory"
  [ "$(ls -A "$system_temp")" = "$before" ] || fail "left in C:\\windows\\temp"
  [ -z "$(ls -A "$WINEPREFIX/drive_c/attacker")" ] ||
    fail "something was put into the user's %TEMP%"
}

# A link anywhere on the system temporary directory's path: unknown, and
# nothing made below it.
case_check_system_temp_a_link() {
  local windows=$WINEPREFIX/drive_c/windows before
  before=$(ls -A "$windows/temp")
  mv "$windows/temp" "$windows/temp.real"
  ln -s temp.real "$windows/temp"
  check_run none
  expect_outcome unknown
  [ "$(check_line why)" = 'C:\windows\Temp is a reparse point' ] ||
    fail "why: $(check_line why)"
  [ "$(ls -A "$windows/temp.real")" = "$before" ] ||
    fail "made below the link: $(ls -A "$windows/temp.real")"
}

# Unelevated, the private directory goes in the user's own temporary
# directory, with the owner's ACE, and is gone afterwards.
case_check_unelevated() {
  local temp before
  temp=$(dirname "$report")
  before=$(ls -A "$temp")
  check_run found unelevated
  expect_outcome found
  check_line log | grep -q 'with D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)$' ||
    fail "not the unelevated descriptor: $(check_line log)"
  expect_made_in "$(check_line user-temp | sed 's/\\/\\\\/g')"
  [ "$(ls -A "$temp")" = "$before" ] || fail "left in the user's %TEMP%"
}

# The Unix processes of the prefix whose image matches the pattern.
check_pids_of() { prefix_images_matching "$WINEPREFIX" "$1"; }

# wait_until SECONDS WHAT COMMAND...: polls COMMAND every tenth of a second
# until it succeeds; fails the case with WHAT after SECONDS.
wait_until() {
  local limit=$(($1 * 10)) what=$2 tries=0
  shift 2
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -le "$limit" ] || fail "$what"
    sleep 0.1
  done
}

no_copy_running() { [ -z "$(check_pids_of "$check_copy_pattern")" ]; }
copy_running() { ! no_copy_running; }
no_private_directory() {
  [ -z "$(find "$WINEPREFIX/drive_c/windows/temp" -maxdepth 1 -name 'sp-*')" ]
}

check_copy_pattern='\\sp-[0-9a-f]{32}\\setup-processes\.exe$'

# check_in_background MODE: starts check_run with the stand-in doing MODE.
check_in_background() {
  stage "$(artifact check_run)" check_run.exe
  stage "$(artifact check_stand_in)" stand_in.exe
  SETUP_PROCESSES_STAND_IN=$1 wine "$(windows_path check_run.exe)" \
    "$(windows_path stand_in.exe)" >"$work/check.out" 2>&1 &
  background_pids+=($!)
}

# Kills the one installer (check_run) of the case as the system would end
# it: the tool ends with its job, and the copy and the private directory go
# with the handles the system closes.
kill_installer_expect_nothing_left() {
  local installer
  installer=$(check_pids_of '\\check_run\.exe$')
  [ "$(wc -w <<<"$installer")" = 1 ] || fail "installer processes: $installer"
  kill -9 "$installer"
  wait_until 10 "the tool outlived the installer by 10 s" no_copy_running
  wait_until 10 "left in C:\\windows\\temp: $(find \
    "$WINEPREFIX/drive_c/windows/temp" -path '*/sp-*')" no_private_directory
}

# An installer killed while its tool runs: the job ends the tool, and the
# copy and the private directory go with the handles the system closes.
case_check_installer_killed() {
  check_in_background hang
  wait_until 30 "the tool did not start in 30 s" copy_running
  kill_installer_expect_nothing_left
}

# The private directory's report, as the case sees it, once the tool wrote
# into it (the check's own file holds one byte until then).
written_report() {
  local file
  for file in "$WINEPREFIX"/drive_c/windows/temp/sp-*/OrvInstallerCollidingProcesses.txt; do
    if [ -f "$file" ] && [ "$(stat -c %s "$file")" -gt 1 ]; then
      echo "$file"
      return 0
    fi
  done
  return 1
}
report_written() { written_report >/dev/null; }

# An installer killed right after the tool wrote and closed its report:
# the report's file is the check's own, held for deletion on close, so it
# goes with the handles the system closes, and the directory after it.
case_check_installer_killed_after_report() {
  check_in_background written-hang
  wait_until 30 "the tool wrote no report in 30 s" report_written
  kill_installer_expect_nothing_left
}

# planted_run [link]: one check whose stand-in waits, its report written,
# while the case puts into the private directory what a process that can
# enter it (under Wine, any of the same Unix user) might: files, a
# read-only one, directories inside others, and with "link" a symbolic link
# to a directory elsewhere. Sets private, the directory.
planted_run() {
  check_in_background written-await
  wait_until 30 "the tool wrote no report in 30 s" report_written
  private=$(dirname "$(written_report)")
  echo planted >"$private/extra.txt"
  echo planted >"$private/read-only.txt"
  chmod a-w "$private/read-only.txt"
  mkdir -p "$private/a/b"
  echo planted >"$private/a/b/c.txt"
  [ "${1:-}" != link ] || ln -s "$WINEPREFIX/drive_c/elsewhere" "$private/link"
  touch "$c_e2e/go"
  wait_until 60 "the check did not end in 60 s" grep -q '^outcome=' \
    "$work/check.out"
  rm -f "$c_e2e/go"
  tr -d '\r' <"$work/check.out" >"$work/check.lines"
  check_outcome=$(check_line outcome)
  expect_outcome found
}

# What was put into the private directory while the tool ran goes with it,
# through the check's handles. A link goes as itself on Windows, never what
# it leads to; Wine opens a Unix link's target even when asked for the
# link, and cannot remove it through that handle, so under Wine the link
# alone stays, and what it leads to stays whole.
case_check_planted_while_running() {
  local elsewhere=$WINEPREFIX/drive_c/elsewhere left
  planted_run
  [ ! -e "$private" ] || fail "stayed: $(find "$private" | tr '\n' ' ')"
  ! grep -q 'could not be' "$work/check.lines" ||
    fail "$(grep 'could not be' "$work/check.lines")"
  mkdir -p "$elsewhere/inner"
  echo keep >"$elsewhere/inner/kept.txt"
  planted_run link
  [ "$(cat "$elsewhere/inner/kept.txt" 2>/dev/null)" = keep ] ||
    fail "what a link led to was touched: $(find "$elsewhere" | tr '\n' ' ')"
  left=$(cd "$private" 2>/dev/null && find . -mindepth 1 | tr '\n' ' ')
  [ "$left" = "./link " ] || fail "left beside the link: $left"
  rm "$private/link"
}

# The real tool, in the small environment of its own the check gives it and
# in the report's file the check made: a holder is found, and with none
# running the answer is none.
case_check_real_tool() {
  stage "$(artifact check_run)" check_run.exe
  stage "$tool_exe" tool.exe
  timeout 120 wine "$(windows_path check_run.exe)" "$(windows_path tool.exe)" \
    >"$work/check.out" 2>"$work/check.err" || fail "check_run failed"
  tr -d '\r' <"$work/check.out" >"$work/check.lines"
  check_outcome=$(check_line outcome)
  expect_outcome none
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  timeout 120 wine "$(windows_path check_run.exe)" "$(windows_path tool.exe)" \
    >"$work/check.out" 2>"$work/check.err" || fail "check_run failed"
  tr -d '\r' <"$work/check.out" >"$work/check.lines"
  check_outcome=$(check_line outcome)
  expect_outcome found
  [ "$(check_line name)" = Holder.exe ] || fail "names: $(check_line name)"
}

# The tool prints nothing, so the check starts it without a console, even
# where the installer has none of its own (a GUI installer, or this case's
# check_run, which wine starts with no terminal): no console host comes with
# it, into the check or into the tool's own snapshot.
case_check_starts_no_console() {
  check_run console
  expect_outcome none
  # While the tool runs, which the check started suspended, a console made
  # for it would already have its host.
  check_in_background hang
  wait_until 30 "the tool did not start in 30 s" copy_running
  local tries hosts
  for ((tries = 0; tries < 10; tries++)); do
    hosts=$(check_pids_of '\\conhost\.exe( |$)')
    [ -z "$hosts" ] || fail "a console host runs beside the tool: $hosts"
    sleep 0.1
  done
}
