# Cases of the NSIS kit: real installers built on its include, run silently.
# Sourced by tests/wine/run_case.sh, whose helpers and variables they use.
# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # the driver declares and reads these names
#
# The installers' plug-ins carry both builds, so every case runs in the x64
# build. "example" is installer/nsis/example.nsi on the shipped plug-in, for
# x86-unicode ("example_amd64": amd64-unicode; "example_short_limit": on a
# test plug-in with the check's short time limit); "probe" is
# installer/nsis/tests/probe.nsi on a test plug-in that carries a stand-in
# writing a report the case crafted, for what the real tool never writes.

# shellcheck source=../../tests/dialogs.sh
source "${BASH_SOURCE[0]%/*}/../../tests/dialogs.sh"

# nsis_run INSTALLER EXIT [VARIABLE=VALUE...] [-- ARGUMENT...]: runs the
# installer from C:\e2e with /S /RESULT=C:\e2e\result.txt and the arguments
# and checks its exit code (EXIT may list several, "0 1"; it is left in
# nsis_exit); whatever it leaves in %TMP%, or in C:\windows\temp where an
# elevated check makes its directory, that was not there before fails the
# case. Sets nsis_error
# instead of failing when NSIS_COLLECT is set, so that a table goes on.
# NSIS_TIMEOUT gives the run more than 120 s; NSIS_FOREIGN, an extended
# regular expression, names what may be left that is not the include's;
# NSIS_UNELEVATED runs the installer with an unelevated token.
nsis_run() {
  local installer=$1 expected=$2 status=0 temp system before left tries
  local variables=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    variables+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  temp=${nsis_temp:-$(dirname "$report")}
  system=$(nsis_system_temp)
  mkdir -p "$system"
  before=$(nsis_temp_listing "$temp" "$system")
  rm -f "$c_e2e/result.txt"
  [ -e "$c_e2e/${installer##*/}" ] || stage "$installer" "${installer##*/}"
  local launcher=()
  if [ -n "${NSIS_UNELEVATED:-}" ]; then
    [ -e "$c_e2e/Unelevated.exe" ] ||
      stage "$(artifact unelevated)" Unelevated.exe
    launcher=("$(windows_path Unelevated.exe)")
  fi
  tell_stand_in "${variables[@]}"
  env "${variables[@]}" timeout "${NSIS_TIMEOUT:-120}" wine "${launcher[@]}" \
    "$(windows_path "${installer##*/}")" /S '/RESULT=C:\e2e\result.txt' "$@" \
    >"$work/installer.out" 2>"$work/installer.err" || status=$?
  nsis_exit=$status
  # The wineserver closes an ended installer's handles a moment after it
  # exits, and with them goes NSIS's own temporary file: give it 2 s.
  for tries in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    left=$(comm -13 <(echo "$before") <(nsis_temp_listing "$temp" "$system") |
      grep -vE "/(${NSIS_FOREIGN:-\$^})\$" || true)
    [ -n "$left" ] || break
    sleep 0.1
  done
  nsis_error=
  if [[ " $expected " != *" $status "* ]]; then
    nsis_error="exit code $status, expected $expected; result: $(nsis_result)"
  elif [ -n "$left" ]; then
    nsis_error="left: $(xargs -d '\n' find <<<"$left" | tr '\n' ' ')"
  fi
  [ -n "${NSIS_COLLECT:-}" ] || [ -z "$nsis_error" ] || fail "$nsis_error"
}

# The entries of the directories given, as paths, sorted.
nsis_temp_listing() {
  find "$@" -mindepth 1 -maxdepth 1 | sort -u
}

# Where an elevated check makes its private directory, as the case sees it.
nsis_system_temp() { echo "$WINEPREFIX/drive_c/windows/temp"; }

# The result file decoded, its lines joined by "|"; a long line shows as its
# start and its length in bytes.
nsis_result() {
  [ -f "$c_e2e/result.txt" ] || { echo "(none)"; return; }
  iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt" | nsis_abbreviate
}

nsis_abbreviate() {
  awk '{ if (length($0) > 40) $0 = substr($0, 1, 12) "...(" length($0) ")"
         printf "%s|", $0 }'
}

# nsis_example EXIT OUTCOME NAME...: one silent run of the example installer;
# its result is the outcome, then the names, one a line.
nsis_example() {
  local expected=$1
  shift
  nsis_run "$(artifact nsis_example)" "$expected"
  expect_report_at "$c_e2e/result.txt" "$@"
}

# --- The example installer on real holders ----------------------------------

# An installer that is not elevated takes the other descriptor, which adds
# its user as owner, and the check goes through all the same. (Wine does not
# enforce either descriptor, so what the owner's entry is for shows only on
# Windows.)
CASE_BUILD[nsis_unelevated_installer]=x64
case_nsis_unelevated_installer() {
  local NSIS_UNELEVATED=1
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  nsis_example 0 found Holder.exe
}

# The same example built for amd64-unicode loads the 64-bit plug-in, which
# carries the same two builds and chooses the same way.
CASE_BUILD[nsis_amd64_installer]=x64
case_nsis_amd64_installer() {
  start_holders_of_both_bitnesses
  nsis_run "$(artifact nsis_example_amd64)" 0
  expect_report_at "$c_e2e/result.txt" found Holder32.exe Holder64.exe
}

# --- The include on crafted reports -------------------------------------------

# A string of COUNT copies of TEXT.
nsis_repeat() {
  local text=$1 count=$2 out=''
  while [ "$count" -gt 0 ]; do
    out+=$text
    count=$((count - 1))
  done
  printf '%s' "$out"
}

# The bytes of TEXT in UTF-16LE, nothing added.
nsis_utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }

# nsis_probe_row WHY STAND_IN_EXIT REPORT_FILE|- PROBE_EXIT RESULT_LINE...:
# one run of the probe, whose stand-in copies REPORT_FILE (- for none) to the
# report's place and exits with STAND_IN_EXIT; the result is the names
# handed over, then the outcome. A failure is kept under WHY; the probe gets
# the arguments in nsis_probe_arguments.
nsis_probe_row() {
  local why=$1 stand_in_exit=$2 crafted=$3 probe_exit=$4 source=''
  shift 4
  [ "$crafted" = - ] || source=$(windows_path "${crafted#"$c_e2e/"}")
  rm -f "$c_e2e/stand-in.log"
  NSIS_COLLECT=1 nsis_run "$(artifact nsis_probe)" "$probe_exit" \
    E2E_STAND_IN_REPORT="$source" E2E_STAND_IN_EXIT="$stand_in_exit" \
    E2E_STAND_IN_LOG='C:\e2e\stand-in.log' -- "${nsis_probe_arguments[@]}"
  if [ -z "$nsis_error" ]; then
    report_bytes "$@" >"$work/expected"
    cmp -s "$work/expected" "$c_e2e/result.txt" ||
      nsis_error="result $(nsis_result), expected $(printf '%s\n' "$@" |
        nsis_abbreviate)"
  fi
  if [ -z "$nsis_error" ] &&
    [ "$(grep -c '^ran' "$c_e2e/stand-in.log" 2>/dev/null)" != 1 ]; then
    nsis_error="the stand-in did not run once: $(cat "$c_e2e/stand-in.log")"
  fi
  [ -z "$nsis_error" ] || row_errors+=("$why: $nsis_error")
}

CASE_BUILD[nsis_crafted_reports]=x64
case_nsis_crafted_reports() {
  local limit x1021 x1022 x1023 y1023 z1023 pair=$'\U0001d49c' cr=$'\r' r
  # Named for Debian's makensis, whose variables hold 1023 units and a zero;
  # the lengths follow the probe's own limit.
  nsis_run "$(artifact nsis_probe)" 0 -- /LIMIT
  limit=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt")
  [[ $limit =~ ^[0-9]+$ ]] || fail "no string limit from the probe: $limit"
  x1021=$(nsis_repeat x $((limit - 3)))
  x1022=${x1021}x
  x1023=${x1022}x
  y1023=$(nsis_repeat y $((limit - 1)))
  z1023=$(nsis_repeat z $((limit - 1)))
  row_errors=()
  r=$c_e2e/r
  mkdir -p "$r"
  report_bytes >"$r/empty"
  report_bytes Holder.exe >"$r/one"
  report_bytes "$x1023" "$y1023" "$z1023" >"$r/longest"
  report_bytes "a${cr}b" "c${cr}" >"$r/cr"
  report_bytes "$x1022$cr" >"$r/cr_at_limit"
  report_bytes "$x1021$pair" >"$r/pair_at_limit"
  report_bytes "${x1023}x" >"$r/over"
  report_bytes "$x1023$cr" >"$r/cr_over"
  report_bytes "$x1022$pair" >"$r/pair_over"
  { report_bytes A.exe; nsis_utf16 B.exe; } >"$r/unended"
  report_bytes A.exe '' B.exe >"$r/blank"
  { nsis_utf16 A; printf '\0\0'; report_bytes B.exe; } >"$r/zero_unit"
  { printf '\xff\xfe'; report_bytes A.exe; } >"$r/mark"
  { report_bytes A.exe; printf 'x'; } >"$r/odd_byte"
  report_bytes $'\ta' $'\rb' >"$r/tab_and_cr"
  report_bytes '' $'\rb' >"$r/cr_after_blank"
  { report_bytes A.exe; printf '\xff\xfe'; report_bytes B.exe; } \
    >"$r/later_mark"
  report_bytes A$'\ufeff'B.exe >"$r/inner_mark"
  report_bytes $'Photo\u202egnp.exe' $'a<b\u200bc' >"$r/disguised"
  report_bytes "$x1021"$'\u202e' >"$r/disguised_at_limit"
  nsis_probe_arguments=()

  # Sound reports: every name whole, however long a variable allows, and
  # exactly one line feed stripped from each line.
  nsis_probe_row "empty report" 0 "$r/empty" 0 none
  nsis_probe_row "one name" 0 "$r/one" 0 Holder.exe found
  nsis_probe_row "names of the longest length a variable holds" 0 \
    "$r/longest" 0 "$x1023" "$y1023" "$z1023" found
  nsis_probe_row "carriage returns are part of a name" 0 "$r/cr" 0 \
    "a${cr}b" "c${cr}" found
  nsis_probe_row "carriage return as the last unit that fits" 0 \
    "$r/cr_at_limit" 0 "$x1022$cr" found
  nsis_probe_row "surrogate pair as the last units that fit" 0 \
    "$r/pair_at_limit" 0 "$x1021$pair" found
  # Every line feed ends a line, whatever follows it; a carriage return
  # after one starts the next name.
  nsis_probe_row "tab and carriage return starting names" 0 \
    "$r/tab_and_cr" 0 $'\ta' $'\rb' found
  nsis_probe_row "byte-order mark inside a name" 0 "$r/inner_mark" 0 \
    A$'\ufeff'B.exe found
  # A process chooses its name: the callback gets it unit for unit, and
  # ShownProcessName spells out what would disguise it, cut only between
  # whole escapes where a variable cannot hold it.
  nsis_probe_row "a right-to-left override handed over as it is" 0 \
    "$r/disguised" 0 $'Photo\u202egnp.exe' $'a<b\u200bc' found
  nsis_probe_arguments=(/SHOWN)
  nsis_probe_row "names shown with what disguises them spelt out" 0 \
    "$r/disguised" 0 'Photo<U+202E>gnp.exe' 'a<U+003C>b<U+200B>c' found
  nsis_probe_row "a shown name cut to fit a variable" 0 \
    "$r/disguised_at_limit" 0 "$x1021"$'\u2026' found
  nsis_probe_arguments=()

  # A line that a variable cannot hold is never handed over cut.
  nsis_probe_row "one unit too long" 0 "$r/over" 1 unknown
  nsis_probe_row "too long by a carriage return" 0 "$r/cr_over" 1 unknown
  nsis_probe_row "too long by half a surrogate pair" 0 "$r/pair_over" 1 unknown

  # What the tool never writes, including what FileReadUTF16LE would pass
  # over without a word: the report is not trusted.
  nsis_probe_row "last line without its line feed" 0 "$r/unended" 1 unknown
  nsis_probe_row "blank line" 0 "$r/blank" 1 unknown
  nsis_probe_row "zero unit inside a name" 0 "$r/zero_unit" 1 unknown
  nsis_probe_row "byte-order mark" 0 "$r/mark" 1 unknown
  nsis_probe_row "odd byte at the end" 0 "$r/odd_byte" 1 unknown
  nsis_probe_row "carriage return after an empty first line" 0 \
    "$r/cr_after_blank" 1 unknown
  nsis_probe_row "byte-order mark starting a later line" 0 \
    "$r/later_mark" 1 unknown

  # A run that did not finish cleanly, or wrote nothing, tells nothing.
  nsis_probe_row "sound report, exit code 1" 1 "$r/one" 1 unknown
  nsis_probe_row "sound report, exit code -1" -1 "$r/one" 1 unknown
  nsis_probe_row "no report after exit code 0" 0 - 1 unknown

  [ ${#row_errors[@]} -eq 0 ] || fail "$(printf '\n  %s' "${row_errors[@]}")"
}

# Close acts on what the installer's Find found: the plug-in stays loaded
# between the two calls, so the Close runs one check (the second), not a
# first of its own; the stand-in's made-up processes are no process's, and
# nothing is closed. The include keeps its promises for the pair.
CASE_BUILD[nsis_close_after_find]=x64
case_nsis_close_after_find() {
  mkdir -p "$c_e2e"
  report_bytes Alpha.exe >"$c_e2e/one"
  nsis_run "$(artifact nsis_probe)" 0 'E2E_STAND_IN_REPORT=C:\e2e\one' \
    'E2E_STAND_IN_LOG=C:\e2e\stand-in.log' -- /CLOSE
  expect_report_at "$c_e2e/result.txt" Alpha.exe Alpha.exe found
  [ "$(grep -c '^ran' "$c_e2e/stand-in.log")" = 2 ] ||
    fail "the stand-in ran otherwise than twice: $(cat "$c_e2e/stand-in.log")"
}

# A program that cannot start is unknown, never a finished run. The probe's
# stand-in is an x64 program in both slots, so on 32-bit Windows it cannot
# start at all.
CASE_PREFIX_KIND[nsis_tool_that_cannot_start]=win32
CASE_BUILD[nsis_tool_that_cannot_start]=x64
case_nsis_tool_that_cannot_start() {
  nsis_run "$(artifact nsis_probe)" 1 E2E_STAND_IN_REPORT= E2E_STAND_IN_LOG='C:\e2e\stand-in.log'
  expect_report_at "$c_e2e/result.txt" unknown
  [ ! -e "$c_e2e/stand-in.log" ] || fail "the stand-in ran"
}

# The same call from an uninstaller (the probe writes one beside itself),
# told with _?= to run where it is rather than from a copy in %TMP%.
CASE_BUILD[nsis_uninstaller]=x64
case_nsis_uninstaller() {
  local log='E2E_STAND_IN_LOG=C:\e2e\stand-in.log'
  mkdir -p "$c_e2e"
  report_bytes Holder.exe >"$c_e2e/one"
  nsis_run "$(artifact nsis_probe)" 0 "$log" \
    'E2E_STAND_IN_REPORT=C:\e2e\one'
  nsis_run "$c_e2e/probe-uninstall.exe" 0 "$log" \
    'E2E_STAND_IN_REPORT=C:\e2e\one' -- '_?=C:\e2e'
  expect_report_at "$c_e2e/result.txt" Holder.exe found
  [ "$(grep -c '^ran' "$c_e2e/stand-in.log")" = 2 ] ||
    fail "the stand-in did not run twice: $(cat "$c_e2e/stand-in.log")"
}

# The example's own uninstaller checks before it removes anything: while a
# holder runs it stops with 3, names it and removes nothing; once the
# holder has ended, it removes everything. Installed into C:\e2e\app (/D=),
# whose path _?= takes unquoted: the uninstaller then runs where it is
# rather than from a copy in %TEMP%.
CASE_BUILD[nsis_example_uninstaller_checks_first]=x64
case_nsis_example_uninstaller_checks_first() {
  local dir=$c_e2e/app
  nsis_run "$(artifact nsis_example)" 0 -- '/D=C:\e2e\app'
  expect_report_at "$c_e2e/result.txt" none
  [ -f "$dir/uninstall.exe" ] || fail "the silent install wrote no uninstaller"
  stage "$module_dll" m/Vellicor.dll
  stage "$holder_exe" Holder.exe
  kit_start_fixture Holder wine "$(windows_path Holder.exe)" \
    "$(windows_path m/Vellicor.dll)"
  nsis_run "$c_e2e/app/uninstall.exe" 3 -- '_?=C:\e2e\app'
  expect_report_at "$c_e2e/result.txt" found Holder.exe
  [ -f "$dir/uninstall.exe" ] || fail "the refused uninstall removed files"
  kit_stop_fixture Holder
  nsis_run "$c_e2e/app/uninstall.exe" 0 -- '_?=C:\e2e\app'
  expect_report_at "$c_e2e/result.txt" none
  [ ! -e "$dir/uninstall.exe" ] || fail "the uninstall left: $(ls -A "$dir")"
}

# The uninstaller's choices made as a person makes them, on the case's own
# display, its message box answered with the installer's keys (below). The
# example that installs the module, into C:\e2e\app; its uninstaller run
# from a copy (C:\e2e\uninstall.exe, as NSIS's own copy in %TEMP%: one
# running in the folder could not remove itself), told with _?= which
# folder to remove and to run where it is, so that its exit code is the
# uninstall's. The holders hold C:\e2e\app\Vellicor.dll, the very file the
# uninstall must remove.

# nsis_install_module: the example that installs the module, run silently
# while nothing holds it.
nsis_install_module() {
  nsis_run "$(artifact nsis_example_module)" 0 -- '/D=C:\e2e\app'
  expect_report_at "$c_e2e/result.txt" none
  [ -f "$c_e2e/app/Vellicor.dll" ] ||
    fail "the install put no Vellicor.dll into C:\e2e\app"
}

# nsis_start_uninstaller: the copy, in the background, its process ID in
# nsis_interactive_pid (nsis_wait_interactive waits for it).
nsis_start_uninstaller() {
  stage "$c_e2e/app/uninstall.exe" uninstall.exe
  wine 'C:\e2e\uninstall.exe' '_?=C:\e2e\app' \
    >"$work/interactive.out" 2>"$work/interactive.err" &
  nsis_interactive_pid=$!
  background_pids+=("$nsis_interactive_pid")
}

nsis_uninstall_message() { echo 'Vellicor example Uninstall'; }

# nsis_expect_uninstalled: the uninstaller's window, once it says it has
# completed, closed as a person closes it (Return: Close); exit code 0, and
# the folder removed with everything in it.
nsis_expect_uninstalled() {
  dialog_answer "$(nsis_uninstall_message): Completed" Return
  nsis_wait_interactive 0
  [ ! -e "$c_e2e/app" ] || fail "the uninstall left: $(ls -A "$c_e2e/app")"
}

# The example installed with its module, a holder that closes when asked
# holding the installed copy (its id in the caller's graceful), and the
# uninstaller started.
nsis_uninstall_beside_graceful() {
  start_display
  nsis_install_module
  stage "$(artifact window_holder)" Graceful.exe
  start_fixture Graceful.exe --close 'C:\e2e\app\Vellicor.dll'
  graceful=${holder_pids[-1]}
  nsis_start_uninstaller
}

# Close them for me: the holder that closes on WM_CLOSE is closed, the
# check after it finds none, and the uninstall removes everything.
CASE_BUILD[nsis_uninstaller_choice_close]=x64
case_nsis_uninstaller_choice_close() {
  local graceful
  nsis_uninstall_beside_graceful
  dialog_answer "$(nsis_uninstall_message)" Return
  nsis_expect_uninstalled
  kit_expect_closed "$graceful" Graceful.exe
}

# I closed them: once the case has ended the holder while the message was
# up, No checks again, finds none, and the uninstall removes everything.
CASE_BUILD[nsis_uninstaller_choice_check_again]=x64
case_nsis_uninstaller_choice_check_again() {
  start_display
  nsis_install_module
  stage "$holder_exe" Holder.exe
  kit_start_fixture Holder wine "$(windows_path Holder.exe)" \
    'C:\e2e\app\Vellicor.dll'
  nsis_start_uninstaller
  dialog_window "$(nsis_uninstall_message)" >/dev/null
  kit_stop_fixture Holder
  dialog_answer "$(nsis_uninstall_message)" n
  nsis_expect_uninstalled
}

# Cancel: the uninstall stops with 3, as a silent one that found programs
# does, nothing removed, and the holder, which would close if asked, never
# asked.
CASE_BUILD[nsis_uninstaller_choice_cancel]=x64
case_nsis_uninstaller_choice_cancel() {
  local graceful file
  nsis_uninstall_beside_graceful
  dialog_answer "$(nsis_uninstall_message)" Escape
  nsis_wait_interactive 3
  for file in uninstall.exe Vellicor.dll; do
    [ -f "$c_e2e/app/$file" ] || fail "the cancelled uninstall removed $file"
  done
  kit_expect_running "$graceful" Graceful.exe
}

# Where only Explorer holds the module, the example that installs it goes
# on, and NSIS's File /REBOOTOK leaves the new file scheduled to replace
# the one in use when Windows next starts; the one in use stays as it was.
CASE_BUILD[nsis_explorer_replaced_at_restart]=x64
case_nsis_explorer_replaced_at_restart() {
  local module=$c_e2e/app/Vellicor.dll
  nsis_run "$(artifact nsis_example_module)" 0 -- '/D=C:\e2e\app'
  expect_report_at "$c_e2e/result.txt" none
  [ -f "$module" ] || fail "the install put no Vellicor.dll into C:\e2e\app"
  printf 'old' >>"$module"
  cp "$module" "$work/old-module"
  stage "$holder_exe" explorer.exe
  start_fixture explorer.exe 'C:\e2e\app\Vellicor.dll'
  nsis_run "$(artifact nsis_example_module)" 0 -- '/D=C:\e2e\app'
  expect_report_at "$c_e2e/result.txt" found explorer.exe
  kit_expect_scheduled "$module" "$work/old-module" \
    'e2e\app\Vellicor.dll'
}

# --- The person's choices -----------------------------------------------------
# The example run as a person runs it, into C:\e2e\app (/D=), on the case's
# own display; its message box answered with a key: Return for its first
# button (Yes: close them for me), n for No (I closed them: check again),
# Escape for Cancel.

# nsis_start_interactive INSTALLER: the installer, in the background.
nsis_start_interactive() {
  stage "$1" "${1##*/}"
  wine "$(windows_path "${1##*/}")" '/D=C:\e2e\app' \
    >"$work/interactive.out" 2>"$work/interactive.err" &
  nsis_interactive_pid=$!
  background_pids+=("$nsis_interactive_pid")
}

# nsis_wait_interactive EXIT: waits for it (60 s at most) and checks its
# exit code.
nsis_wait_interactive() {
  local status=0
  exit_code_of "$nsis_interactive_pid" 60 || status=$?
  [ "$status" -eq "$1" ] ||
    fail "the installer exited with $status, expected $1:" \
      "$(cat "$work/interactive.err")"
}

nsis_message() { echo 'Vellicor example Setup'; }

# Close them for me: the holder that closes on WM_CLOSE is closed, the check
# after it finds none, and the install goes on.
CASE_BUILD[nsis_choice_close]=x64
case_nsis_choice_close() {
  local graceful
  start_display
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  nsis_start_interactive "$(artifact nsis_example)"
  dialog_press "$(nsis_message)" Return
  nsis_wait_interactive 0
  kit_expect_closed "$graceful" Graceful.exe
  [ -f "$c_e2e/app/uninstall.exe" ] || fail "the install did not go on"
}

# I closed them: once the case has ended the holder, No checks again, finds
# none, and the install goes on.
CASE_BUILD[nsis_choice_check_again]=x64
case_nsis_choice_check_again() {
  start_display
  stage "$module_dll" m/Vellicor.dll
  stage "$holder_exe" Holder.exe
  kit_start_fixture Holder wine "$(windows_path Holder.exe)" \
    "$(windows_path m/Vellicor.dll)"
  nsis_start_interactive "$(artifact nsis_example)"
  dialog_window "$(nsis_message)" >/dev/null
  kit_stop_fixture Holder
  dialog_press "$(nsis_message)" n
  nsis_wait_interactive 0
  [ -f "$c_e2e/app/uninstall.exe" ] || fail "the install did not go on"
}

# Cancel: nothing installed, the holder untouched.
CASE_BUILD[nsis_choice_cancel]=x64
case_nsis_choice_cancel() {
  local graceful
  start_display
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  nsis_start_interactive "$(artifact nsis_example)"
  dialog_press "$(nsis_message)" Escape
  nsis_wait_interactive 0
  kit_expect_running "$graceful" Graceful.exe
  [ ! -e "$c_e2e/app" ] || fail "installed: $(ls -A "$c_e2e/app")"
}

# The message names each program as a person knows it, for exactly the
# processes found: a windowed holder by its window's title, one without
# windows by its image's description (spelt out, since a process chooses
# it), one with neither by its image name alone.
CASE_BUILD[nsis_names_as_a_person_knows_them]=x64
case_nsis_names_as_a_person_knows_them() {
  local expected shown
  start_display
  kit_holders_known_by_name m/Vellicor.dll
  nsis_start_interactive "$(artifact nsis_example)"
  dialog_text "$(nsis_message)"
  dialog_press "$(nsis_message)" Escape
  nsis_wait_interactive 0
  expected=$(printf '    %s\n' Console.exe \
    'Described.exe (Described holder <U+202E>exe.txt)' \
    'Refusing.exe (Window holder)')
  shown=$(grep '^    ' <<<"$dialog_said" || true)
  [ "$shown" = "$expected" ] ||
    fail "the message named them otherwise: $(paste -sd '|' <<<"$dialog_said")"
}

# --- Attacks by a process of the installer's own user ------------------------
# Such a process may write %TEMP% and everything it does not protect; under
# Wine it may also write the check's private directory, since Wine stores
# security descriptors but does not enforce them. Whatever it does, the
# outcome is never "none" while a holder runs, and nothing is left behind.

# %TEMP% as Windows names it, and where the case sees it.
nsis_windows_temp() { winepath -w "$(dirname "$report")"; }

# nsis_start_attacker NAME FIXTURE ARGUMENT...: the attack fixture (the
# artifact FIXTURE) as C:\e2e\NAME.exe, started as every kit's fixtures are
# (kit_start_fixture); nsis_stop_attacker NAME ends it alone.
nsis_start_attacker() {
  local name=$1 fixture=$2
  shift 2
  stage "$(artifact "$fixture")" "$name.exe"
  kit_start_fixture "$name" wine "$(windows_path "$name.exe")" "$@"
}

# Ends the attacker and waits for it: its log is whole then.
nsis_stop_attacker() { kit_stop_fixture "$1"; }

# The process IDs of this prefix's Windows processes whose image path
# matches the extended regular expression PATTERN.
nsis_pids_of() { prefix_images_matching "$WINEPREFIX" "$1"; }

# A tool copy in a private directory, as the check names it.
nsis_copy_pattern='\\sp-[0-9a-f]{32}\\setup-processes\.exe$'

# A holder of the module whose loader lists never return to their heads:
# the tool walks its modules for ever.
nsis_start_circular_holder() {
  stage "$module_dll" m/Vellicor.dll
  stage "$holder_exe" Circular.exe
  start_fixture Circular.exe --circular-loader-list \
    "$(windows_path m/Vellicor.dll)"
}

# A planter puts a hard link to a victim file at the report's name in the
# directory where the check makes its own (%TEMP% unelevated,
# C:\windows\temp elevated) and in every directory that appears there. The victim, a report of a name
# the attacker chose, stays byte for byte; the outcome is never the
# victim's name, nor none. The planter also reads back the private
# directory's DACL: it must be what a directory made with the descriptor
# for the installer's token shows. (Wine either stores a descriptor, and
# shows it as given, or keeps only the Unix permissions it maps it to.)
# Under Wine an installer is elevated unless started otherwise, so the
# case runs both ways.
CASE_BUILD[nsis_planted_report_links]=x64
case_nsis_planted_report_links() { nsis_planted_report_links; }

CASE_BUILD[nsis_planted_report_links_unelevated]=x64
case_nsis_planted_report_links_unelevated() {
  local NSIS_UNELEVATED=1
  nsis_planted_report_links
}

nsis_planted_report_links() {
  local elevation sddl seen reference watched watched_windows before
  local reach=() foreign='ns[^.]+\.tmp|reference'
  nsis_run "$(artifact nsis_probe)" 0 -- /ELEVATION
  elevation=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt")
  case $elevation in
    elevated)
      sddl='D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;RC;;;OW)'
      watched=$(nsis_system_temp)
      watched_windows='C:\windows\temp'
      # A standard user may create entries in the system's temporary
      # directory but nothing in the check's directory there, which Wine
      # would not stop: the planter keeps to what Windows allows.
      reach=(top-only)
      ;;
    'not elevated')
      sddl='D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)'
      watched=$(dirname "$report")
      watched_windows=$(nsis_windows_temp)
      # The user's own processes may write the directory of an unelevated
      # check: one that plants again after the check removed the report
      # keeps the directory from going, and that link alone may stay.
      foreign+='|sp-[0-9a-f]{32}'
      ;;
    *) fail "no elevation from the probe: $elevation" ;;
  esac
  before=$(nsis_temp_listing "$watched")
  report_bytes Victim.exe >"$c_e2e/victim.txt"
  cp "$c_e2e/victim.txt" "$work/victim.txt"
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  nsis_start_attacker Planter planter "$watched_windows" \
    'C:\e2e\victim.txt' 'C:\e2e\plant.log' "${reach[@]}"
  [ -e "$watched/$REPORT_NAME" ] ||
    fail "the planter planted nothing in $watched_windows"
  # NSIS's own plug-ins directory (ns....tmp) gets a link too, and NSIS
  # may lose the race to remove it: not the include's to help.
  local NSIS_FOREIGN=$foreign
  nsis_run "$(artifact nsis_probe)" 0 -- \
    "/MKDIR=$watched_windows\\reference" "/SDDL=$sddl"
  [ "$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt")" = 1 ] ||
    fail "no reference directory"
  nsis_run "$(artifact nsis_example)" "0 1"
  case $(nsis_result) in
    'found|Holder.exe|' | 'unknown|') ;;
    *) fail "the check gave $(nsis_result)" ;;
  esac
  nsis_stop_attacker Planter
  cmp -s "$work/victim.txt" "$c_e2e/victim.txt" ||
    fail "the victim was written: [$(show_bytes "$c_e2e/victim.txt")]"
  reference=$(grep -F '\reference'$'\t' "$c_e2e/plant.log" | cut -f 2)
  seen=$(grep -E '\\sp-[0-9a-f]{32}'$'\t' "$c_e2e/plant.log" | cut -f 2)
  if [ -z "$reference" ] || [ -z "$seen" ]; then
    fail "the planter did not see both directories: $(cat "$c_e2e/plant.log")"
  fi
  [ "$seen" = "$reference" ] ||
    fail "a token $elevation's private directory shows $seen, not $reference"
  rm -rf "${watched:?}/$REPORT_NAME" "${watched:?}/reference"
  local private
  for private in "$watched"/sp-*; do
    [ -e "$private" ] || continue
    if [ "$(ls -A "$private")" != "$REPORT_NAME" ] ||
      [ ! "$private/$REPORT_NAME" -ef "$c_e2e/victim.txt" ]; then
      fail "left in $watched_windows: $(find "$private" | tr '\n' ' ')"
    fi
    rm -rf "$private"
  done
  local left
  left=$(comm -13 <(echo "$before") <(nsis_temp_listing "$watched") |
    grep -v '/ns[^/]*\.tmp$' || true)
  [ -z "$left" ] || fail "left in $watched_windows: $left"
}

# A %TMP% that cannot hold a file sends NSIS's $TEMP to C:\Windows\Temp,
# where every user may create files; an empty report planted there must not
# be taken for the tool's.
CASE_BUILD[nsis_unusable_tmp]=x64
case_nsis_unusable_tmp() {
  nsis_temp=$WINEPREFIX/drive_c/windows/temp
  mkdir -p "$nsis_temp"
  : >"$nsis_temp/$REPORT_NAME"
  set_user_tmp 'C:\no such directory'
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  nsis_example 0 found Holder.exe
  if [ ! -f "$nsis_temp/$REPORT_NAME" ] || [ -s "$nsis_temp/$REPORT_NAME" ]; then
    fail "the planted report was touched"
  fi
}

# The installer itself ended while the tool runs: the tool's job ends it
# too, and the copy and the private directory go with their handles.
CASE_BUILD[nsis_installer_killed_mid_check]=x64
case_nsis_installer_killed_mid_check() {
  local installer tries=0 temp
  temp=$(nsis_system_temp)
  nsis_start_circular_holder
  stage "$(artifact nsis_example)" example.exe
  wine "$(windows_path example.exe)" /S '/RESULT=C:\e2e\result.txt' \
    >"$work/installer.out" 2>&1 &
  background_pids+=($!)
  while [ -z "$(nsis_pids_of "$nsis_copy_pattern")" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "the tool did not start in 30 s"
    sleep 0.1
  done
  installer=$(nsis_pids_of '\\example\.exe$')
  [ "$(wc -w <<<"$installer")" = 1 ] || fail "installer processes: $installer"
  kill -9 "$installer"
  tries=0
  while [ -n "$(nsis_pids_of "$nsis_copy_pattern")" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "the tool outlived the installer by 10 s"
    sleep 0.1
  done
  # The copy and the private directory go with their handles, however the
  # installer ends (NSIS's own plug-ins directory may stay: only a running
  # installer removes it).
  tries=0
  while [ -n "$(find "$temp" -path "$temp/sp-*")" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] ||
      fail "left: $(find "$temp" -path "$temp/sp-*" | tr '\n' ' ')"
    sleep 0.1
  done
}

# Two checks at once, each in its own directory with its own copy and
# report, do not meet: two probes whose stand-ins write different reports
# and then wait, so that both runs overlap, each get their own names (with
# one shared report, one would read the other's), and neither leaves
# anything. A probe may see the other's directory and call that
# disturbed: only that, and only then exit code 3, is allowed.
CASE_BUILD[nsis_two_checks_at_once]=x64
case_nsis_two_checks_at_once() {
  local temp pids=() run status result others
  temp=$(dirname "$report")
  mkdir -p "$c_e2e"
  for run in 1 2; do
    # Under names of their own, so that each one's stand-in finds what it
    # is told.
    stage "$(artifact nsis_probe)" "probe-$run.exe"
    report_bytes "Holder-$run.exe" >"$c_e2e/report-$run"
    tell_stand_in "probe-$run.exe" "E2E_STAND_IN_REPORT=C:\\e2e\\report-$run" \
      E2E_STAND_IN_SLEEP=3000
    wine "$(windows_path "probe-$run.exe")" /S \
      "/RESULT=C:\\e2e\\result-$run.txt" >"$work/installer-$run.out" 2>&1 &
    pids+=($!)
  done
  for run in 1 2; do
    status=0
    exit_code_of "${pids[run - 1]}" 120 || status=$?
    [ -f "$c_e2e/result-$run.txt" ] || fail "check $run wrote no result"
    result=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result-$run.txt")
    [ "$(head -n 2 <<<"$result")" = "Holder-$run.exe"$'\n'found ] ||
      fail "check $run gave $(tr '\n' '|' <<<"$result") (exit $status):" \
        "$(tr '\n' ' ' <"$work/installer-$run.out")"
    others=$(tail -n +3 <<<"$result" |
      grep -v '^disturbed: private directory left: .*\\sp-' || true)
    [ -z "$others" ] || fail "check $run: $others"
    if [ "$status" != 0 ] && { [ "$status" != 3 ] ||
      [ "$(wc -l <<<"$result")" -le 2 ]; }; then
      fail "check $run exited with $status"
    fi
  done
  [ -z "$(find "$temp" "$(nsis_system_temp)" -mindepth 1 -maxdepth 1 \
    -name 'sp-*')" ] || fail "left: $(ls -A "$temp" "$(nsis_system_temp)")"
}

# An unelevated check works in %TEMP%, where the tool writes its report
# within MAX_PATH: the longest %TEMP% that docs/nsis.md promises, 188
# units, finds the holder; one unit more gives unknown, never a wrong
# answer.
CASE_BUILD[nsis_longest_temp]=x64
case_nsis_longest_temp() {
  local NSIS_UNELEVATED=1 length dir part
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  for length in 188 189; do
    # C:\ and folders of at most 100 letters, LENGTH units in all.
    dir=C:
    while [ ${#dir} -lt "$length" ]; do
      part=$((length - ${#dir} - 1))
      [ "$part" -le 100 ] || part=100
      dir+=\\$(nsis_repeat t "$part")
    done
    nsis_temp=$WINEPREFIX/drive_c/${dir#C:\\}
    nsis_temp=${nsis_temp//\\//}
    mkdir -p "$nsis_temp"
    set_user_tmp "$dir"
    if [ "$length" = 188 ]; then
      nsis_example 0 found Holder.exe
    else
      nsis_example 1 unknown
    fi
  done
}

# What docs/nsis.md advises an author: an elevated installer started with
# TMP and TEMP naming a directory of the starter's (one only administrators
# could write, on Windows) gets $PLUGINSDIR, the one folder of every
# plug-in, there, and makes nothing in the user's own %TEMP%, which the
# user's processes could re-point; the check works in the system's
# temporary directory all the same, and NSIS removes the folder at its end.
# Without them, $PLUGINSDIR lies in the user's %TEMP% (not asserted here).
CASE_BUILD[nsis_plugins_follow_tmp]=x64
case_nsis_plugins_follow_tmp() {
  local given=$WINEPREFIX/drive_c/given user_temp before result status=0
  mkdir -p "$given"
  user_temp=$(dirname "$report")
  before=$(find "$user_temp" -mindepth 1 | sort)
  # The user's own, as its processes could set it, names no directory: an
  # installer that used it could not make its folder there.
  set_user_tmp 'C:\missing'
  wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d 'C:\missing' /f \
    >/dev/null
  stage "$(artifact nsis_probe)" probe.exe
  report_bytes Holder.exe >"$c_e2e/one"
  tell_stand_in 'E2E_STAND_IN_REPORT=C:\e2e\one'
  timeout 120 wine cmd /c 'set TMP=C:\given&& set TEMP=C:\given&& C:\e2e\probe.exe /S /RESULT=C:\e2e\result.txt /PLUGINSDIR' \
    >"$work/installer.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the probe exited with $status: $(nsis_result)"
  result=$(iconv -f UTF-16LE -t UTF-8 "$c_e2e/result.txt")
  [ "$(sed -n 1,2p <<<"$result" | paste -sd ' ')" = "Holder.exe found" ] ||
    fail "the probe gave $(nsis_result)"
  [[ $(sed -n 3p <<<"$result") =~ ^plug-ins:\ C:\\given\\ns[^\\]+\.tmp$ ]] ||
    fail "\$PLUGINSDIR was not in C:\\given: $(nsis_result)"
  [ ! -e "$WINEPREFIX/drive_c/missing" ] || fail "C:\\missing was made"
  [ "$(find "$user_temp" -mindepth 1 | sort)" = "$before" ] ||
    fail "made in the user's %TEMP%: $(comm -13 <(echo "$before") \
      <(find "$user_temp" -mindepth 1 | sort) | tr '\n' ' ')"
  local tries
  for tries in $(seq 20); do
    [ -n "$(ls -A "$given")" ] || break
    sleep 0.1
  done
  [ -z "$(ls -A "$given")" ] || fail "left in C:\\given: $(ls -A "$given")"
}
