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
# Setup (e.g. with an unelevated token).
inno_run() {
  local setup=$1 expected=$2 status=0 temp before left parent parent_before
  shift 2
  temp=${inno_temp:-$(dirname "$report")}
  parent=$WINEPREFIX/drive_c/windows/temp
  before=$(inno_listing "$temp")
  parent_before=$(inno_listing "$parent")
  rm -f "$c_e2e/result.txt"
  env "$@" timeout 300 wine ${INNO_LAUNCHER:+"$INNO_LAUNCHER"} \
    "C:\\e2e\\$setup.exe" /VERYSILENT ${INNO_CLOSE:+/CLOSE} \
    /SUPPRESSMSGBOXES '/RESULT=C:\e2e\result.txt' '/LOG=C:\e2e\setup.log' \
    >"$work/setup.out" 2>"$work/setup.err" || status=$?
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

  # Sound reports: every unit kept, exactly one line feed taken off each
  # line; a carriage return, a tab, a pair or U+FFFF are parts of a name,
  # and so is FEFF anywhere but at a name's start (here: "FE FF" is U+FFFE).
  inno_probe_row "empty report" 0 "$r/empty" 0 none
  inno_probe_row "one name" 0 "$r/one" 7 found Holder.exe
  inno_probe_row "units other tools would take for line ends or marks" 0 \
    "$r/odd_units" 7 found "a${cr}b" "${pair}x" $'\t'y $'\uffff'
  inno_probe_row "U+FFFE at the start" 0 "$r/reversed_mark" 7 found \
    $'\ufffe'A.exe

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
