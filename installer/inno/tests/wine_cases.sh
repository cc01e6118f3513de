# Cases of the Inno Setup kit: real setups built on its include, run silently.
# Sourced by tests/wine/run_case.sh, whose helpers and variables they use.
# shellcheck shell=bash disable=SC2154,SC2034  # the driver declares these
#
# Every case runs in the x64 build, which makes the kit's DLLs. The setups
# they run are compiled once a test run, before the first case (see
# compile_setups.sh): "example" is installer/inno/example.iss around the
# kit's DLL; "probe" is the same script around a DLL that carries a
# stand-in writing a report the case crafted, in both slots, for what the
# real tool never writes; "short-limit" around a DLL whose time limit is
# short; "wrong-bitness" around the x64 DLL. Setup shows its wizard window
# even when silent, so each case has an X display of its own, started
# before any Wine process of the case.

# shellcheck source=../../tests/dialogs.sh
source "${BASH_SOURCE[0]%/*}/../../tests/dialogs.sh"

# inno_display: an X display of the case's own (start_display).
inno_display() { start_display; }

# inno_prepare [SETUP...]: the display, then C:\e2e\example.exe and each
# further setup named (probe, short-limit) as compiled for this run.
inno_prepare() {
  local setup
  inno_display
  for setup in example "$@"; do
    [ -f "$(artifact inno_setups)/$setup.exe" ] ||
      fail "no $setup.exe: the inno_setups test compiles it first"
    stage "$(artifact inno_setups)/$setup.exe" "$setup.exe"
  done
}

# Everything under the directory, one relative path a line.
inno_listing() { (cd "$1" && find . -mindepth 1 | sort); }

# inno_run SETUP EXIT [VARIABLE=VALUE...]: runs C:\e2e\SETUP.exe silently
# with /RESULT=C:\e2e\result.txt and checks its exit code; whatever it leaves
# under %TEMP%, or in the private directory's parent (inno_private_parent,
# shown as C:\windows\temp/...), that was not there before fails the case,
# but for paths that match inno_theirs, an extended regular expression for
# what an attacker of the case put there itself. Sets inno_error
# instead of failing when INNO_COLLECT is set, so that a table goes on.
# The exit code is left in inno_exit. INNO_LAUNCHER, a Windows path, starts
# Setup (e.g. with an unelevated token); INNO_ARGUMENTS, words, are added
# to its command line.
inno_run() {
  local setup=$1 expected=$2 status=0 temp before left parent parent_before
  shift 2
  temp=${inno_temp:-$(dirname "$report")}
  parent=$WINEPREFIX/drive_c/windows/temp
  before=$(inno_listing "$temp")
  parent_before=$(inno_listing "$parent")
  rm -f "$c_e2e/result.txt"
  tell_stand_in "$@"
  # shellcheck disable=SC2086  # INNO_ARGUMENTS is words
  env "$@" timeout 300 wine ${INNO_LAUNCHER:+"$INNO_LAUNCHER"} \
    "C:\\e2e\\$setup.exe" /VERYSILENT ${INNO_CLOSE:+/CLOSE} \
    /SUPPRESSMSGBOXES '/RESULT=C:\e2e\result.txt' '/LOG=C:\e2e\setup.log' \
    ${INNO_ARGUMENTS:-} >"$work/setup.out" 2>"$work/setup.err" || status=$?
  inno_exit=$status
  left=$(comm -13 <(echo "$before") <(inno_listing "$temp"))
  [ "$parent" -ef "$temp" ] ||
    left+=$(comm -13 <(echo "$parent_before") <(inno_listing "$parent") |
      sed 's|^\.|C:\\windows\\temp|')
  left=$(grep -vE "${inno_theirs:-^$}" <<<"$left" || true)
  # Kept with the case's logs, which outlive its prefix when it fails.
  cp "$c_e2e/setup.log" "$work/$setup.log" 2>/dev/null || true
  inno_error=
  if [ "$status" -ne "$expected" ]; then
    inno_error="exit code $status, expected $expected; result: $(inno_result)"
  elif [ -n "$left" ]; then
    inno_error="left behind: $(echo "$left" | tr '\n' ' ')"
  fi
  [ -n "${INNO_COLLECT:-}" ] || [ -z "$inno_error" ] || fail "$inno_error"
}

# The result file decoded, its lines joined by "|".
inno_result() {
  [ -f "$c_e2e/result.txt" ] || { echo "(none)"; return; }
  iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | tr '\n' '|'
}

# inno_example EXIT OUTCOME NAME...: one silent run of the example; its
# result is the outcome, then the names, one a line.
inno_example() {
  local expected=$1
  shift
  inno_run example "$expected"
  expect_report_at "$c_e2e/result.txt" "$@"
}

# --- The include on crafted reports -------------------------------------------

# The bytes of TEXT in UTF-16LE, nothing added.
inno_utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }

# inno_probe_row WHY STAND_IN_EXIT REPORT_FILE|- SETUP_EXIT RESULT_LINE...:
# one run of the probe, whose stand-in copies REPORT_FILE (- for none) to the
# report's place and exits with STAND_IN_EXIT; the result is the outcome,
# then the names. A failure is kept under WHY.
inno_probe_row() {
  local why=$1 stand_in_exit=$2 crafted=$3 setup_exit=$4 source=''
  shift 4
  [ "$crafted" = - ] || source=$(windows_path "${crafted#"$c_e2e/"}")
  rm -f "$c_e2e/stand-in.log"
  INNO_COLLECT=1 inno_run probe "$setup_exit" \
    E2E_STAND_IN_REPORT="$source" E2E_STAND_IN_EXIT="$stand_in_exit" \
    E2E_STAND_IN_LOG='C:\e2e\stand-in.log'
  if [ -z "$inno_error" ]; then
    report_bytes "$@" >"$work/expected"
    cmp -s "$work/expected" "$c_e2e/result.txt" ||
      inno_error="result $(inno_result), expected $(printf '%s|' "$@")"
  fi
  if [ -z "$inno_error" ] &&
    [ "$(grep -c '^ran' "$c_e2e/stand-in.log" 2>/dev/null)" != 1 ]; then
    inno_error="the stand-in did not run once: $(cat "$c_e2e/stand-in.log")"
  fi
  [ -z "$inno_error" ] || row_errors+=("$why: $inno_error")
}

CASE_BUILD[inno_crafted_reports]=x64
case_inno_crafted_reports() {
  local pair=$'\U0001d49c' cr=$'\r' r=$c_e2e/r
  inno_prepare probe
  row_errors=()
  mkdir -p "$r"
  report_bytes >"$r/empty"
  report_bytes Holder.exe >"$r/one"
  report_bytes "a${cr}b" "${pair}x" $'\t'y $'\uffff' >"$r/odd_units"
  { printf '\xfe\xff'; report_bytes A.exe; } >"$r/reversed_mark"
  { report_bytes A.exe; inno_utf16 B.exe; } >"$r/unended"
  report_bytes A.exe '' B.exe >"$r/blank"
  report_bytes '' >"$r/only_line_feed"
  { inno_utf16 A; printf '\0\0'; report_bytes B.exe; } >"$r/zero_unit"
  { printf '\xff\xfe'; report_bytes A.exe; } >"$r/mark"
  report_bytes A.exe $'\ufeff'B.exe >"$r/mark_later"
  { report_bytes A.exe; printf 'x'; } >"$r/odd_byte"
  printf 'x' >"$r/one_byte"
  report_bytes $'Photo\u202egnp.exe' $'a<b\u200bc' >"$r/disguised"

  # Sound reports: every unit kept, exactly one line feed taken off each
  # line; a carriage return, a tab, a pair or U+FFFF are parts of a name,
  # and so is FEFF anywhere but at a name's start (here: "FE FF" is U+FFFE).
  inno_probe_row "empty report" 0 "$r/empty" 0 none
  inno_probe_row "one name" 0 "$r/one" 7 found Holder.exe
  inno_probe_row "units other tools would take for line ends or marks" 0 \
    "$r/odd_units" 7 found "a${cr}b" "${pair}x" $'\t'y $'\uffff'
  inno_probe_row "U+FFFE at the start" 0 "$r/reversed_mark" 7 found \
    $'\ufffe'A.exe
  # A process chooses its name: the result gets it unit for unit, and the
  # page (which Setup logs as it shows it) spells out what disguises it.
  inno_probe_row "a right-to-left override handed over as it is" 0 \
    "$r/disguised" 7 found $'Photo\u202egnp.exe' $'a<b\u200bc'
  grep -qaF '    Photo<U+202E>gnp.exe' "$c_e2e/setup.log" &&
    grep -qaF '    a<U+003C>b<U+200B>c' "$c_e2e/setup.log" ||
    row_errors+=("the page did not show the names spelt out: $(grep -a \
      'Close these' -A 3 "$c_e2e/setup.log" | tr '\n' '|')")

  # What the tool never writes: the report is not trusted, and no name of
  # it is handed over.
  inno_probe_row "last line without its line feed" 0 "$r/unended" 7 unknown
  inno_probe_row "blank line" 0 "$r/blank" 7 unknown
  inno_probe_row "a line feed alone" 0 "$r/only_line_feed" 7 unknown
  inno_probe_row "zero unit inside a name" 0 "$r/zero_unit" 7 unknown
  inno_probe_row "byte-order mark" 0 "$r/mark" 7 unknown
  inno_probe_row "byte-order mark starting a later name" 0 "$r/mark_later" \
    7 unknown
  inno_probe_row "odd byte at the end" 0 "$r/odd_byte" 7 unknown
  inno_probe_row "one byte" 0 "$r/one_byte" 7 unknown

  # A run that did not finish cleanly, or wrote nothing, tells nothing.
  inno_probe_row "sound report, exit code 1" 1 "$r/one" 7 unknown
  inno_probe_row "sound report, exit code -1" -1 "$r/one" 7 unknown
  inno_probe_row "empty report, exit code 2" 2 "$r/empty" 7 unknown
  inno_probe_row "no report after exit code 0" 0 - 7 unknown

  [ ${#row_errors[@]} -eq 0 ] || fail "$(printf '\n  %s' "${row_errors[@]}")"
}

# A close acts on what Setup's Find found: the DLL keeps it between the
# two calls, so the close runs one check (the second), not a first of its
# own; the stand-in's made-up processes are no process's, nothing is closed,
# and the found name stays.
CASE_BUILD[inno_close_after_find]=x64
case_inno_close_after_find() {
  local INNO_CLOSE=1
  inno_prepare probe
  report_bytes Alpha.exe >"$c_e2e/one"
  inno_run probe 7 'E2E_STAND_IN_REPORT=C:\e2e\one' \
    'E2E_STAND_IN_LOG=C:\e2e\stand-in.log'
  expect_report_at "$c_e2e/result.txt" found Alpha.exe
  [ "$(grep -c '^ran' "$c_e2e/stand-in.log")" = 2 ] ||
    fail "the stand-in ran otherwise than twice: $(cat "$c_e2e/stand-in.log")"
}

# The probe's stand-in is an x64 program in both slots, so on 32-bit
# Windows it cannot start at all: unknown, never none.
CASE_PREFIX_KIND[inno_tool_that_cannot_start]=win32
CASE_BUILD[inno_tool_that_cannot_start]=x64
case_inno_tool_that_cannot_start() {
  inno_prepare probe
  inno_run probe 7 E2E_STAND_IN_REPORT= E2E_STAND_IN_LOG='C:\e2e\stand-in.log'
  expect_report_at "$c_e2e/result.txt" unknown
  [ ! -e "$c_e2e/stand-in.log" ] || fail "the stand-in ran"
}

# An include pointed at the x64 DLL, which the 32-bit Setup cannot load (a
# slip an author may make): the call gives unknown, never none, and
# Setup's log says why.
CASE_BUILD[inno_dll_that_cannot_load]=x64
case_inno_dll_that_cannot_load() {
  inno_prepare wrong-bitness
  inno_run wrong-bitness 7
  expect_report_at "$c_e2e/result.txt" unknown
  grep -qa "setup-processes: the kit's DLL could not be called" \
    "$c_e2e/setup.log" || fail "the log says nothing of the DLL"
}

# --- The uninstaller ----------------------------------------------------------

# inno_uninstall EXIT: runs the example's uninstaller, as installed in the
# user's own folder, silently with /RESULT=C:\e2e\result.txt, and checks
# its exit code. The uninstaller runs a copy of itself and returns at once:
# the case waits for the copy too.
inno_uninstall() {
  local expected=$1 status=0 uninstaller
  uninstaller=$(inno_app_dir)/unins000.exe
  [ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"
  rm -f "$c_e2e/result.txt"
  timeout 300 wine "$(winepath -w "$uninstaller")" /VERYSILENT \
    /SUPPRESSMSGBOXES '/RESULT=C:\e2e\result.txt' '/LOG=C:\e2e\uninstall.log' \
    >"$work/uninstall.out" 2>"$work/uninstall.err" || status=$?
  cp "$c_e2e/uninstall.log" "$work/" 2>/dev/null || true
  [ "$status" -eq "$expected" ] ||
    fail "the uninstaller exited with $status, expected $expected;" \
      "result: $(inno_result)"
}

# Where the example installs for the prefix's user.
inno_app_dir() {
  local dir
  for dir in "$WINEPREFIX"/drive_c/users/*/AppData/Local/Vellicor\ example; do
    [ -d "$dir" ] && echo "$dir" && return 0
  done
  echo "$WINEPREFIX/drive_c/users/(no Vellicor example)"
}

# Waits until every fixture the case started has ended (30 s each at most),
# without reaping them: the runner still reads their exit codes.
inno_holders_gone() {
  local pid
  for pid in "${holder_pids[@]}"; do
    timeout 30 tail --pid="$pid" -f /dev/null ||
      fail "a fixture did not end when told"
  done
}

# The uninstaller checks before it removes anything, from the kit's DLL
# that the setup put into the installation's folder: while a program holds
# the module it stops, names it and removes nothing; once none does, it
# removes everything, that DLL too, which it no longer holds.
CASE_BUILD[inno_uninstaller_checks_first]=x64
case_inno_uninstaller_checks_first() {
  local app
  inno_prepare
  inno_run example 0
  app=$(inno_app_dir)
  [ -f "$app/setup-processes-inno.dll" ] ||
    fail "the setup put no setup-processes-inno.dll into $app"
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  inno_uninstall 1
  expect_report_at "$c_e2e/result.txt" found Holder.exe
  if [ ! -f "$app/unins000.exe" ] || [ ! -f "$app/setup-processes-inno.dll" ]
  then
    fail "the refused uninstall removed files: $(ls "$app" 2>&1)"
  fi
  release_holders
  inno_holders_gone
  inno_uninstall 0
  expect_report_at "$c_e2e/result.txt" none
  # The uninstaller's copy of itself removes the folder once it has ended.
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    [ -e "$app" ] || break
    sleep 0.1
  done
  [ ! -e "$app" ] || fail "the uninstall left: $(ls -A "$app")"
}

# The uninstaller's choices made as a person makes them, on the case's own
# display, by keys (the first, close, is inno_uninstaller_choice_close
# below): the "module" setup installs Vellicor.dll into {app}, and the
# holders hold that very file, which the uninstall must remove.

# inno_install_module: the "module" setup, run silently while nothing holds
# the module; its Vellicor.dll's Windows path in inno_module.
inno_install_module() {
  inno_prepare module
  inno_run module 0
  [ -f "$(inno_app_dir)/Vellicor.dll" ] ||
    fail "the setup installed no Vellicor.dll into $(inno_app_dir)"
  inno_module=$(winepath -w "$(inno_app_dir)/Vellicor.dll")
}

# inno_start_uninstaller: the uninstaller as a person starts it, logging to
# C:\e2e\uninstall.log, in the background (its copy of itself runs the
# uninstall, and the first waits for it); its process ID in
# inno_uninstaller_pid.
inno_start_uninstaller() {
  rm -f "$c_e2e/uninstall.log"
  wine "$(winepath -w "$(inno_app_dir)/unins000.exe")" \
    '/LOG=C:\e2e\uninstall.log' >"$work/uninstall.out" \
    2>"$work/uninstall.err" &
  inno_uninstaller_pid=$!
  background_pids+=("$inno_uninstaller_pid")
}

# inno_uninstall_choices: the check's task dialog shown, its check having
# found programs (a check that could not tell shows a message box of the
# same title).
inno_uninstall_choices() {
  dialog_window Uninstall >/dev/null
  cp "$c_e2e/uninstall.log" "$work/" 2>/dev/null || true
  grep -qa 'setup-processes: found' "$c_e2e/uninstall.log" ||
    fail "the uninstaller's check found nothing: $(tail -n 5 \
      "$c_e2e/uninstall.log" 2>&1)"
}

# inno_expect_uninstalled: Uninstall's own question answered (Yes) and its
# word that it is done taken; exit code 0, and {app} gone with everything in
# it (the copy removes the folder once the uninstaller has ended).
inno_expect_uninstalled() {
  local app status=0 tries
  app=$(inno_app_dir)
  dialog_answer '.*Uninstall' y
  dialog_answer '.*Uninstall' Return
  exit_code_of "$inno_uninstaller_pid" 60 || status=$?
  cp "$c_e2e/uninstall.log" "$work/" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "the uninstaller exited with $status"
  for ((tries = 0; tries < 300; tries++)); do
    [ -e "$app" ] || return 0
    sleep 0.1
  done
  fail "the uninstall left: $(ls -A "$app")"
}

# The second choice, "I have closed them: check again" (Tab to its command
# link, space): once the case has ended the holder while the dialog was up,
# the check again finds none, and the uninstall removes everything,
# Vellicor.dll too.
CASE_BUILD[inno_uninstaller_choice_check_again]=x64
case_inno_uninstaller_choice_check_again() {
  inno_install_module
  stage "$holder_exe" Holder.exe
  kit_start_fixture Holder wine "$(windows_path Holder.exe)" "$inno_module"
  inno_start_uninstaller
  inno_uninstall_choices
  kit_stop_fixture Holder
  dialog_answer Uninstall Tab space
  inno_expect_uninstalled
  # A close would log what it did, and the ended holder makes its check
  # give none just the same.
  ! grep -qa 'setup-processes: close' "$work/uninstall.log" ||
    fail "the choice made was a close: $(grep -a 'setup-processes: close' \
      "$work/uninstall.log")"
}

# Cancel (Escape): the uninstall stops at once, exit code 1 as a silent
# one that found programs, with nothing removed and the holder, a program
# that would close if asked, never asked.
CASE_BUILD[inno_uninstaller_choice_cancel]=x64
case_inno_uninstaller_choice_cancel() {
  local app graceful status=0
  inno_install_module
  app=$(inno_app_dir)
  stage "$(artifact window_holder)" Graceful.exe
  start_fixture Graceful.exe --close "$inno_module"
  graceful=${holder_pids[-1]}
  inno_start_uninstaller
  inno_uninstall_choices
  dialog_answer Uninstall Escape
  exit_code_of "$inno_uninstaller_pid" 60 || status=$?
  cp "$c_e2e/uninstall.log" "$work/" 2>/dev/null || true
  [ "$status" -eq 1 ] || fail "the uninstaller exited with $status, not 1"
  local file
  for file in unins000.exe unins000.dat setup-processes-inno.dll Vellicor.dll
  do
    [ -f "$app/$file" ] || fail "the cancelled uninstall removed $file"
  done
  kit_expect_running "$graceful" Graceful.exe
}

# Where only Explorer holds the module, the setup that installs it goes on,
# and Setup's restartreplace leaves the new file scheduled to replace the
# one in use when Windows next starts; the one in use stays as it was.
CASE_BUILD[inno_explorer_replaced_at_restart]=x64
case_inno_explorer_replaced_at_restart() {
  local module
  inno_prepare module
  inno_run module 0
  expect_report_at "$c_e2e/result.txt" none
  module=$(inno_app_dir)/Vellicor.dll
  [ -f "$module" ] || fail "the setup installed no $module"
  printf 'old' >>"$module"
  cp "$module" "$work/old-module"
  stage "$holder_exe" explorer.exe
  start_fixture explorer.exe "$(winepath -w "$module")"
  # A silent Setup that must replace a file at restart restarts Windows
  # itself unless told not to.
  INNO_ARGUMENTS=/NORESTART inno_run module 0
  expect_report_at "$c_e2e/result.txt" found explorer.exe
  kit_expect_scheduled "$module" "$work/old-module" \
    'Vellicor example\Vellicor.dll'
}

# --- The person's choices -----------------------------------------------------
# The example run as a person runs it, on the case's own display: Install
# on Ready to Install, then the page of choices after it; Setup's log says
# where it is.

# inno_start_interactive: C:\e2e\example.exe with its wizard, logging to
# C:\e2e\setup.log, in the background.
inno_start_interactive() {
  rm -f "$c_e2e/setup.log"
  wine 'C:\e2e\example.exe' '/LOG=C:\e2e\setup.log' \
    >"$work/interactive.out" 2>"$work/interactive.err" &
  inno_interactive_pid=$!
  background_pids+=("$inno_interactive_pid")
}

# inno_wait_log TEXT: waits (60 s at most) until Setup's log holds TEXT.
inno_wait_log() {
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    grep -qaF "$1" "$c_e2e/setup.log" 2>/dev/null && return 0
    sleep 0.1
  done
  # Kept with the case's logs, which outlive its prefix.
  cp "$c_e2e/setup.log" "$work/" 2>/dev/null || true
  fail "Setup's log never said \"$1\": $(tail -n 5 "$c_e2e/setup.log" 2>&1)"
}

inno_wizard() { echo 'Setup - Vellicor example version 1.0'; }

# Install pressed on Ready to Install, then the check's page shown.
inno_reach_choices() {
  inno_start_interactive
  dialog_press "$(inno_wizard)" Return
  inno_wait_log 'setup-processes: found'
}

# Setup done, and Finish pressed: exit code 0, the module's folder there.
inno_expect_installed() {
  local status=0
  inno_wait_log 'Installation process succeeded'
  dialog_press "$(inno_wizard)" Return
  exit_code_of "$inno_interactive_pid" 60 || status=$?
  [ "$status" -eq 0 ] || fail "Setup exited with $status"
  [ -f "$(inno_app_dir)/unins000.exe" ] || fail "nothing was installed"
}

# Close them for me (the page's first choice, Next): the holder that closes
# on WM_CLOSE is closed, the check after it finds none, and Setup installs.
CASE_BUILD[inno_choice_close]=x64
case_inno_choice_close() {
  local graceful
  inno_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  inno_reach_choices
  dialog_press "$(inno_wizard)" Return
  inno_expect_installed
  kit_expect_closed "$graceful" Graceful.exe
}

# I closed them (the second choice, alt+i, then Next): once the case has
# ended the holder, the check again finds none, and Setup installs.
CASE_BUILD[inno_choice_check_again]=x64
case_inno_choice_check_again() {
  inno_prepare
  stage "$module_dll" m/Vellicor.dll
  stage "$holder_exe" Holder.exe
  kit_start_fixture Holder wine "$(windows_path Holder.exe)" \
    "$(windows_path m/Vellicor.dll)"
  inno_reach_choices
  kit_stop_fixture Holder
  dialog_press "$(inno_wizard)" alt+i Return
  inno_expect_installed
}

# Cancel, and Yes (y) to Setup's own question: exit code 2, nothing
# installed, the holder untouched.
CASE_BUILD[inno_choice_cancel]=x64
case_inno_choice_cancel() {
  local graceful status=0
  inno_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  inno_reach_choices
  dialog_press "$(inno_wizard)" Escape
  dialog_press 'Exit Setup' y
  exit_code_of "$inno_interactive_pid" 60 || status=$?
  [ "$status" -eq 2 ] || fail "Setup exited with $status, not 2"
  kit_expect_running "$graceful" Graceful.exe
  [ ! -e "$(inno_app_dir)" ] || fail "installed: $(ls -A "$(inno_app_dir)")"
}

# The uninstaller's first choice, as a person makes it: the task dialog's
# "Close the programs for me" closes the holder that closes on WM_CLOSE,
# the check after it finds none, and once Uninstall's own question is
# answered everything is removed.
CASE_BUILD[inno_uninstaller_choice_close]=x64
case_inno_uninstaller_choice_close() {
  local app graceful tries
  inno_prepare
  inno_run example 0
  app=$(inno_app_dir)
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  wine "$(winepath -w "$app/unins000.exe")" '/LOG=C:\e2e\uninstall.log' \
    >"$work/uninstall.out" 2>"$work/uninstall.err" &
  background_pids+=($!)
  # The check's task dialog, its first command link chosen; then Uninstall's
  # own question (Yes) and its word that it is done.
  dialog_answer Uninstall Return
  dialog_answer '.*Uninstall' y
  dialog_answer '.*Uninstall' Return
  for ((tries = 0; tries < 300; tries++)); do
    [ -e "$app" ] || break
    sleep 0.1
  done
  cp "$c_e2e/uninstall.log" "$work/" 2>/dev/null || true
  [ ! -e "$app" ] || fail "the uninstall left: $(ls -A "$app")"
  kit_expect_closed "$graceful" Graceful.exe
}

# The refusal names each program as a person knows it, for exactly the
# processes found: a windowed holder by its window's title, one without
# windows by its image's description (spelt out, since a process chooses
# it), a console one with neither by its image name alone.
CASE_BUILD[inno_names_as_a_person_knows_them]=x64
case_inno_names_as_a_person_knows_them() {
  local shown
  inno_prepare
  kit_holders_known_by_name m/Vellicor.dll
  inno_run example 7
  expect_report_at "$c_e2e/result.txt" found Console.exe Described.exe \
    Refusing.exe
  # The page's text as Setup logs it: the lines after its first, indented
  # under the log's time stamps.
  shown=$(tr -d '\r' <"$c_e2e/setup.log" |
    sed -n '/PrepareToInstall failed: Close these programs:$/,/^[0-9]/p' |
    sed -n 's/^  *//p')
  [ "$shown" = "$(printf '%s\n' Console.exe \
    'Described.exe (Described holder <U+202E>exe.txt)' \
    'Refusing.exe (Window holder)')" ] ||
    fail "the refusal named them otherwise: $(grep -a -A 4 \
      'Close these' "$c_e2e/setup.log" | tr '\n' '|')"
}

# --- Attacks by a process of the installer's user ------------------------------

# Where the check makes its private directory, and the attackers watch:
# Setup runs elevated here (Wine's user is an administrator), so the
# check works in the system's temporary directory, not in %TEMP%.
inno_private_parent() { printf 'C:\\windows\\temp'; }

# The tool's processes of this prefix still running, by their command lines.
inno_tools_running() {
  local pid
  for pid in $(prefix_processes "$WINEPREFIX"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null |
      grep -q 'setup-processes' && echo "$pid"
  done
  return 0
}

# A process that puts a hard link to a victim file at the report's name in
# the private directory's parent, logging the DACL of every directory that
# appears below it (a standard user may create entries in the system's
# temporary directory, but nothing in the check's directory there, which
# Wine would not stop): the link is never read as a report, the victim
# keeps its bytes, and the private directory got the DACL given. Wine keeps
# no descriptor but the Unix mode it derives from one, and reads that back
# as SYSTEM and its one user (S-1-5-21-0-0-0-1000) for the elevated DACL
# (Wine's user is an administrator), where a directory made without a DACL
# also lets Everyone (WD) read.
CASE_BUILD[inno_planted_link_never_followed]=x64
case_inno_planted_link_never_followed() {
  local dacls victim=$c_e2e/victim.txt
  inno_prepare
  mkdir -p "$c_e2e"
  report_bytes Victim.exe >"$victim"
  cp "$victim" "$work/victim.orig"
  stage "$(artifact planter)" Planter.exe
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  start_fixture Planter.exe "$(inno_private_parent)" 'C:\e2e\victim.txt' \
    'C:\e2e\plant.log' top-only
  inno_run example 7
  case $(inno_result) in
    'found|Holder.exe|' | 'unknown|') ;;
    *) fail "$(inno_result) while Holder.exe ran" ;;
  esac
  dacls=$(grep -a '\\sp-[0-9A-Fa-f]\{32\}	' "$c_e2e/plant.log" | cut -f 2 | sort -u)
  [ -n "$dacls" ] ||
    fail "the planter saw no private directory: $(cat "$c_e2e/plant.log")"
  [ "$dacls" = 'D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)' ] ||
    fail "private directories got $(echo "$dacls" | tr '\n' ' ')"
  cmp -s "$work/victim.orig" "$victim" ||
    fail "the victim changed: [$(show_bytes "$victim")]"
}

# %TMP% and %TEMP% name a file, where nothing can be created, and
# C:\Windows\Temp, which every user may write, holds a planted report: the
# report there is never read, and Setup's own temporary files go and leave
# nothing behind.
CASE_BUILD[inno_unusable_temp_dir]=x64
case_inno_unusable_temp_dir() {
  local windows_temp=$WINEPREFIX/drive_c/windows/temp
  inno_prepare
  mkdir -p "$c_e2e" "$windows_temp"
  echo not a directory >"$c_e2e/not-a-dir"
  set_user_tmp 'C:\e2e\not-a-dir'
  wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d 'C:\e2e\not-a-dir' \
    /f >/dev/null
  report_bytes Planted.exe >"$windows_temp/$REPORT_NAME"
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  inno_temp=$windows_temp inno_run example 7
  case $(inno_result) in
    'found|Holder.exe|' | 'unknown|') ;;
    *) fail "$(inno_result) while Holder.exe ran" ;;
  esac
  expect_report_at "$windows_temp/$REPORT_NAME" Planted.exe
}

# What docs/inno.md advises an author: Setup started elevated with TMP and
# TEMP naming a directory of the starter's (one only administrators could
# write, on Windows) puts its own program and {tmp}, and so the kit's DLL,
# there, and uses nothing of the user's own %TEMP%, which the user's
# processes could re-point: here that %TEMP% names no directory at all, so
# a Setup that used it could not start. The check works in the system's
# temporary directory all the same, and Setup removes its folders at its
# end. Without them, both folders lie in the user's %TEMP% (not asserted
# here).
CASE_BUILD[inno_folders_follow_tmp]=x64
case_inno_folders_follow_tmp() {
  local given=$WINEPREFIX/drive_c/given status=0
  inno_prepare probe
  mkdir -p "$given"
  set_user_tmp 'C:\missing'
  wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d 'C:\missing' /f \
    >/dev/null
  report_bytes Holder.exe >"$c_e2e/one"
  tell_stand_in 'E2E_STAND_IN_REPORT=C:\e2e\one' 'E2E_STAND_IN_LOG=C:\e2e\stand-in.log'
  rm -f "$c_e2e/result.txt"
  timeout 300 wine cmd /c 'set TMP=C:\given&& set TEMP=C:\given&& C:\e2e\probe.exe /VERYSILENT /SUPPRESSMSGBOXES /RESULT=C:\e2e\result.txt /LOG=C:\e2e\setup.log' \
    >"$work/setup.out" 2>&1 || status=$?
  cp "$c_e2e/setup.log" "$work/" 2>/dev/null || true
  [ "$status" -eq 7 ] || fail "Setup exited with $status: $(inno_result)"
  expect_report_at "$c_e2e/result.txt" found Holder.exe
  grep -qa 'setup-processes: found' "$c_e2e/setup.log" ||
    fail "the kit's DLL did not answer in Setup's log"
  grep -qaiF 'C:\given\is-' "$c_e2e/setup.log" ||
    fail "Setup's log names no folder in C:\\given"
  [ ! -e "$WINEPREFIX/drive_c/missing" ] || fail "C:\\missing was made"
  local tries
  for tries in $(seq 20); do
    [ -n "$(ls -A "$given")" ] || break
    sleep 0.1
  done
  [ -z "$(ls -A "$given")" ] || fail "left in C:\\given: $(ls -A "$given")"
}
