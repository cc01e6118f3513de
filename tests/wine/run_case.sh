#!/usr/bin/env bash
# Runs one Wine case of setup-processes.exe on real processes: a case_*
# function of the case file named on the command line.
#
#   run_case.sh --list FILE                       one "CASE KIND BUILD" a line
#   run_case.sh --make-template DIR [KIND]        KIND: win64 (default), win32
#   run_case.sh --clone-prefix DIR TO             a prefix of the template
#   run_case.sh FILE CASE --template DIR --work DIR --tool EXE
#       --holder EXE --module DLL --locker EXE
#       [--tool32 EXE --holder32 EXE --module32 DLL]   (cases of the x64 build)
#       [--artifact KEY=PATH]...                      (read with "artifact KEY")
#
# Every case runs in a fresh prefix, a copy of the template prefix of its
# kind, with its own wineserver, which is ended with everything it ran when
# the case ends, however it ends; the copy is removed then too.
#
# Case files hold case_* functions and use the helpers here: the tool's in
# tests/wine/tool_cases.sh, each installer kit's in
# installer/<kit>/tests/wine_cases.sh. A case runs in a 64-bit prefix and in
# both builds unless its file says otherwise: CASE_PREFIX_KIND[name]=win32
# wants a 32-bit Windows, and CASE_BUILD[name]=x64 runs it only in the x64
# build, which also has the 32-bit build's tool and fixtures.
set -euo pipefail
# shellcheck source=../../scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

declare -A CASE_PREFIX_KIND=() CASE_BUILD=() ARTIFACTS=()

wine_quietly
export LC_ALL=C.UTF-8

fail() {
  echo "case ${case_name:-?}: $*" >&2
  exit 1
}

# --- Processes ---------------------------------------------------------------

holder_pids=()
fixtures_started=0
# Unix processes a case starts beside its fixtures; ended, never waited for.
background_pids=()
hold_writer=''

# Fixtures read the "hold" pipe until it reaches its end. Its one writer is a
# process of its own rather than a descriptor of this shell, which every
# process started later (the wineserver too) would inherit and keep open;
# ending that writer tells every fixture at once to exit.
open_hold_pipe() {
  mkfifo "$work/hold"
  sleep infinity 1<>"$work/hold" &
  hold_writer=$!
}

release_holders() {
  [ -n "$hold_writer" ] || return 0
  kill "$hold_writer" 2>/dev/null || true
  wait "$hold_writer" 2>/dev/null || true
  hold_writer=''
}

# Ends everything the case started: holders, Wine's own services, the
# wineserver; then checks that no process of this prefix is left.
cleanup() {
  local status=$?
  release_holders
  end_processes "${holder_pids[@]}" "${background_pids[@]}"
  # shellcheck disable=SC2154  # end_wine_prefix sets wine_leftovers
  end_wine_prefix "$WINEPREFIX" || {
    echo "case $case_name: processes outlived the wineserver:" \
      "$wine_leftovers" >&2
    status=1
  }
  # The copy goes whatever the outcome; a failed case keeps its logs.
  rm -rf "$WINEPREFIX"
  if [ "$status" -eq 0 ]; then rm -rf "$work"; fi
  exit "$status"
}

# Copies a file into the prefix's C:\e2e under the relative path given.
stage() {
  local source=$1 relative=$2
  mkdir -p "$(dirname "$c_e2e/$relative")"
  cp "$source" "$c_e2e/$relative"
}

# How long a fixture may take to say "ready": on a loaded machine Wine can
# take long to start a process, the first of a prefix most of all.
FIXTURE_READY_SECONDS=${FIXTURE_READY_SECONDS:-180}
# What Wine itself says on standard output when it could not start the
# program at all (its start program's message), before the fixture ran.
readonly WINE_COULD_NOT_START='Application could not be started'

# start_fixture IMAGE ARGUMENT...: runs the staged program C:\e2e\IMAGE and
# returns once it has said "ready". Anything else it says, an end before
# that, or no word within FIXTURE_READY_SECONDS fails the case, saying
# which and what it wrote. Where Wine could not start the program at all,
# which a loaded machine was seen to cause, it tries twice more, a second
# apart: what a case checks starts only once its fixtures run.
start_fixture() {
  local image=$1 tries
  shift
  for tries in 1 2 3; do
    launch_fixture "$image" "$@" && return 0
    echo "case $case_name: Wine could not start $image" \
      "(try $tries): $fixture_said" >&2
    sleep 1
  done
  fail "Wine could not start $image in 3 tries: $fixture_said"
}

# launch_fixture IMAGE ARGUMENT...: one start; returns 1 where Wine could not
# start the program (what it said is in fixture_said), fails the case on
# anything else but "ready".
launch_fixture() {
  local image=$1 n=$fixtures_started line='' part ready_fd pid status
  local started=$SECONDS
  shift
  fixtures_started=$((fixtures_started + 1))
  mkfifo "$work/ready-$n"
  wine "$(windows_path "$image")" "$@" <"$work/hold" >"$work/ready-$n" \
    2>"$work/holder-$n.err" &
  pid=$!
  holder_pids+=("$pid")
  exec {ready_fd}<"$work/ready-$n"
  # A second at a time, so that a fixture that ends early fails at once; a
  # line cut by a timeout is kept and completed by the next read.
  while :; do
    part='' status=0
    read -r -t 1 part <&"$ready_fd" || status=$?
    line+=$part
    [ "$status" -ne 0 ] || break
    if [ "$status" -le 128 ]; then
      # The end of its output: it has ended, or is about to.
      status=0
      exit_code_of "$pid" 10 || status=$?
      exec {ready_fd}<&-
      fail "$image ended (exit code $status) before it was ready:" \
        "${line:+said \"$line\", }error output: $(cat "$work/holder-$n.err")"
    fi
    if [ $((SECONDS - started)) -ge "$FIXTURE_READY_SECONDS" ]; then
      exec {ready_fd}<&-
      fail "$image was not ready in $FIXTURE_READY_SECONDS s" \
        "${line:+(it said \"$line\") }error output:" \
        "$(cat "$work/holder-$n.err")"
    fi
  done
  if [ "$line" != ready ] && [[ $line == "$WINE_COULD_NOT_START"* ]]; then
    # The rest of what it says (the reason) follows at once, and it ends.
    fixture_said="$line $(timeout 10 cat <&"$ready_fd" | tr '\n' ' ')"
    fixture_said+=$(cat "$work/holder-$n.err")
    exec {ready_fd}<&-
    exit_code_of "$pid" 10 || true
    # Not a fixture that ran: its exit code is none of the case's business.
    unset 'holder_pids[-1]'
    return 1
  fi
  exec {ready_fd}<&-
  [ "$line" = ready ] ||
    fail "$image said \"$line\" instead of ready; error output:" \
      "$(cat "$work/holder-$n.err")"
}

# start_display: starts Xvfb on a free display for this case, once, and
# exports DISPLAY, for programs that show windows; the runner ends it with
# the case's other processes. Wine takes the display when its first process
# of the prefix starts, so a case asks for it before it runs anything.
case_display=''
start_display() {
  local display_file=$work/display tries=0
  [ -z "$case_display" ] || return 0
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" \
    >"$work/xvfb.log" 2>&1 &
  background_pids+=($!)
  while [ ! -s "$display_file" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  case_display=:$(head -n 1 "$display_file")
  DISPLAY=$case_display
  export DISPLAY
}

# start_holder IMAGE MODULE...: the holder program as C:\e2e\IMAGE, loading
# each staged C:\e2e\MODULE. HOLDER may name another build's holder.
start_holder() {
  local image=$1 module modules=()
  shift
  for module in "$@"; do modules+=("$(windows_path "$module")"); done
  [ -e "$c_e2e/$image" ] || stage "${HOLDER:-$holder_exe}" "$image"
  start_fixture "$image" "${modules[@]}"
}

# start_holders_of_both_bitnesses: Holder32.exe, a 32-bit holder of a 32-bit
# Vellicor.dll, and Holder64.exe, a 64-bit holder of a 64-bit one; only a
# 64-bit program sees the second (cases of the x64 build).
start_holders_of_both_bitnesses() {
  if [ -z "$tool32_exe" ] || [ -z "$holder32_exe" ] || [ -z "$module32_dll" ]; then
    fail "--tool32, --holder32 and --module32 are needed"
  fi
  stage "$module32_dll" m32/Vellicor.dll
  stage "$module_dll" m64/Vellicor.dll
  HOLDER=$holder32_exe start_holder Holder32.exe m32/Vellicor.dll
  start_holder Holder64.exe m64/Vellicor.dll
}

# hold_earlier_report NAME [MODE]: an earlier report of the one line NAME,
# held open by the locker fixture: without sharing, or as a reader sharing
# what MODE says (share-read, share-read-write, share-all).
hold_earlier_report() {
  report_bytes "$1" >"$report"
  shift
  stage "$locker_exe" Locker.exe
  start_fixture Locker.exe "$(winepath -w "$report")" "$@"
}

# run_tool [EXE [ARGUMENT...]]: one run of the tool, which must print nothing
# and exit with 0.
run_tool() {
  local tool=${1:-$tool_exe} status=0
  [ $# -eq 0 ] || shift
  timeout 60 wine "$tool" "$@" >"$work/tool.out" 2>"$work/tool.err" ||
    status=$?
  [ "$status" -eq 0 ] || fail "$(basename "$tool") exited with $status"
  [ ! -s "$work/tool.out" ] || fail "the tool printed: $(cat "$work/tool.out")"
  [ ! -s "$work/tool.err" ] || fail "stderr: $(cat "$work/tool.err")"
}

# Sets the user's TMP, which GetTempPathW reads first, for later processes.
set_user_tmp() {
  wine reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "$1" /f >/dev/null
}

# --- The report ---------------------------------------------------------------

# The bytes a report of these lines holds: UTF-16LE, each line ended by 0A 00.
report_bytes() {
  local line
  for line in "$@"; do printf '%s\n' "$line"; done | iconv -f UTF-8 -t UTF-16LE
}

show_bytes() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }

# expect_report_at FILE LINE...: the file holds exactly these lines.
expect_report_at() {
  local file=$1
  shift
  [ -f "$file" ] || fail "no report at $file"
  report_bytes "$@" >"$work/expected"
  cmp -s "$work/expected" "$file" ||
    fail "report differs; expected [$(show_bytes "$work/expected")]" \
      "got [$(show_bytes "$file")] = $(iconv -f UTF-16LE -t UTF-8 "$file" |
        tr '\n' '|')"
}

expect_report() { expect_report_at "$report" "$@"; }

# tell_stand_in [NAME] VARIABLE=VALUE...: what the stand-in tool
# (tests/wine/stand_in.cc) is to do, in C:\e2e\stand-in.env, or, given NAME
# (an installer's image name), in C:\e2e\stand-in-NAME.env, which a
# stand-in started by that installer reads first. A kit's check gives the
# tool an environment of its own, so the stand-in cannot take it from the
# installer's. Only E2E_STAND_IN_* variables are kept; with none the file
# goes, and the stand-in does what an attacker's program would.
tell_stand_in() {
  local file=$c_e2e/stand-in.env setting told=()
  if [ $# -gt 0 ] && [[ $1 != *=* ]]; then
    file=$c_e2e/stand-in-$1.env
    shift
  fi
  for setting in "$@"; do
    [[ $setting != E2E_STAND_IN_* ]] || told+=("$setting")
  done
  mkdir -p "$c_e2e"
  if [ ${#told[@]} -eq 0 ]; then
    rm -f "$file"
  else
    printf '%s\n' "${told[@]}" >"$file"
  fi
}

# --- Driver -------------------------------------------------------------------

# The path given for KEY with --artifact, else the fixture program
# e2e_KEY.exe (or the Linux one, e2e_KEY) built beside the holder (every
# fixture of tests/wine is one, for every kit's cases); a case that needs
# one it was not given fails rather than passing over what it was meant to
# check.
artifact() {
  local built=${holder_exe%/*}/e2e_$1
  if [ -n "${ARTIFACTS[$1]:-}" ]; then
    echo "${ARTIFACTS[$1]}"
  elif [ -n "$holder_exe" ] && [ -f "$built.exe" ]; then
    echo "$built.exe"
  elif [ -n "$holder_exe" ] && [ -x "$built" ]; then
    echo "$built"
  else
    fail "no --artifact $1=PATH was given, nor e2e_$1.exe built beside" \
      "the holder"
  fi
}

list_cases() {
  local name
  for name in $(declare -F | sed -n 's/^declare -f case_//p'); do
    echo "$name ${CASE_PREFIX_KIND[$name]:-win64} ${CASE_BUILD[$name]:-any}"
  done
}

# Sources the case file; its cases are the case_* functions it defines.
load_cases() {
  [ -f "$1" ] || fail "no case file $1"
  # shellcheck source=/dev/null
  source "$1"
}

main() {
  case ${1:-} in
    --list) load_cases "$2"; list_cases; return ;;
    --make-template) make_template "$2" "${3:-win64}"; return ;;
    --clone-prefix) clone_template "$2" "$3"; return ;;
  esac
  load_cases "$1"
  case_name=$2
  shift 2
  declare -F "case_$case_name" >/dev/null || fail "no such case"
  local template=
  tool_exe='' holder_exe='' module_dll='' locker_exe='' work=''
  tool32_exe='' holder32_exe='' module32_dll=''
  while [ $# -gt 0 ]; do
    local path
    if [ "$1" = --artifact ]; then
      [[ $2 == ?*=?* ]] || fail "--artifact wants KEY=PATH, not $2"
      ARTIFACTS[${2%%=*}]=$(realpath -m "${2#*=}")
      shift 2
      continue
    fi
    path=$(realpath -m "$2")
    case $1 in
      --template) template=$path ;;
      --work) work=$path/$case_name ;;
      --tool) tool_exe=$path ;;
      --holder) holder_exe=$path ;;
      --module) module_dll=$path ;;
      --locker) locker_exe=$path ;;
      --tool32) tool32_exe=$path ;;
      --holder32) holder32_exe=$path ;;
      --module32) module32_dll=$path ;;
      *) fail "unknown option $1" ;;
    esac
    shift 2
  done
  [ -f "$template/wine-version" ] || fail "no template prefix at $template"
  rm -rf "$work"
  mkdir -p "$work"
  export WINEPREFIX=$work/prefix
  trap cleanup EXIT
  trap 'exit 1' INT TERM
  clone_prefix "$template/prefix" "$WINEPREFIX"
  cd "$work"
  c_e2e=$WINEPREFIX/drive_c/e2e
  report=$WINEPREFIX/$(template_temp_dir "$template")/$REPORT_NAME
  open_hold_pipe
  "case_$case_name"
  # Fixtures leave when told, with 0; anything else is an error of its own.
  release_holders
  local pid status
  for pid in "${holder_pids[@]}"; do
    status=0
    exit_code_of "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "a fixture ended with $status when told to exit"
  done
}

main "$@"
