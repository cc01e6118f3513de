#!/usr/bin/env bash
# End-to-end tests of setup-processes.exe on real processes under Wine.
#
#   end_to_end_test.sh --list                   one "CASE KIND BUILD" a line
#   end_to_end_test.sh --make-template DIR [KIND]    KIND: win64 (default), win32
#   end_to_end_test.sh --clone-prefix DIR TO         a prefix of the template
#   end_to_end_test.sh CASE --template DIR --work DIR --tool EXE
#       --holder EXE --module DLL --locker EXE
#       [--tool32 EXE --holder32 EXE --module32 DLL]   (cases of the x64 build)
#       [--artifact KEY=PATH]...                      (read with "artifact KEY")
#
# Every case runs in a fresh prefix, a copy of the template prefix of its
# kind, with its own wineserver, which is ended with everything it ran when
# the case ends, however it ends; the copy is removed then too.
#
# Cases are the case_* functions here and in the cases_*.sh files beside this
# script. A case runs in a 64-bit prefix and in both builds unless its file
# says otherwise: CASE_PREFIX_KIND[name]=win32 wants a 32-bit Windows, and
# CASE_BUILD[name]=x64 runs it only in the x64 build, which also has the 32-bit
# build's tool and fixtures.
set -euo pipefail

declare -A CASE_PREFIX_KIND=() CASE_BUILD=() ARTIFACTS=()

export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
readonly REPORT_NAME=OrvInstallerCollidingProcesses.txt

fail() {
  echo "case ${case_name:-?}: $*" >&2
  exit 1
}

# --- Prefixes ---------------------------------------------------------------

# Creating a prefix takes Wine some 15 seconds and more than a gigabyte, most
# of it Wine's own DLLs, so one template of each kind serves every build and
# every case, which copy it. The template records which Wine made it and the
# prefix-relative directory that %TMP% names, where the report goes. A lock
# keeps two builds from making the same template at once.
make_template() {
  local template=$1 kind=${2:-win64} stamp temp lock
  case $kind in win64 | win32) ;; *) fail "unknown prefix kind $kind" ;; esac
  stamp="$(wine --version) $kind"
  mkdir -p "$(dirname "$template")"
  exec {lock}>"$template.lock"
  flock "$lock"
  if [ "$(cat "$template/wine-version" 2>/dev/null)" = "$stamp" ]; then
    return 0
  fi
  rm -rf "$template" "$template.new"
  mkdir -p "$template.new"
  export WINEPREFIX=$template.new/prefix WINEARCH=$kind
  trap 'wineserver -k 2>/dev/null || true; wineserver -w || true' EXIT
  wineboot -i >/dev/null 2>&1
  temp=$(wine cmd /c echo %TMP% | tr -d '\r')
  temp=$(realpath -m "$(winepath -u "$temp")")
  case $temp in
    "$(realpath "$WINEPREFIX")"/*) ;;
    *) fail "%TMP% lies outside the prefix: $temp" ;;
  esac
  echo "${temp#"$(realpath "$WINEPREFIX")"/}" >"$template.new/temp-dir"
  wineserver -w
  if [ "$kind" = win32 ]; then
    share_32_bit_dlls "$template.new/prefix" \
      "$(dirname "$template")/win64/prefix"
  fi
  echo "$stamp" >"$template.new/wine-version"
  mv "$template.new" "$template"
}

# A 32-bit prefix's system32 holds the very files that a 64-bit prefix keeps
# in syswow64, some 500 MB; where the 64-bit template lies beside it, the
# 32-bit one takes hard links to its files. Wine only reads them.
share_32_bit_dlls() {
  local prefix32=$1 prefix64=$2 file twin
  [ -d "$prefix64/drive_c/windows/syswow64" ] || return 0
  for file in "$prefix32"/drive_c/windows/system32/*; do
    twin=$prefix64/drive_c/windows/syswow64/${file##*/}
    if [ -f "$file" ] && [ -f "$twin" ] && cmp -s "$file" "$twin"; then
      ln -f "$twin" "$file"
    fi
  done
}

# The DLL trees (more than a gigabyte) are hard links to the template's,
# which Wine only reads; everything Wine or a case may write is a real copy.
clone_prefix() {
  local from=$1 to=$2 dir entry
  shopt -s dotglob nullglob
  for dir in "" drive_c drive_c/windows; do
    mkdir -p "$to/$dir"
    for entry in "$from${dir:+/$dir}"/*; do
      case ${entry#"$from/"} in
        drive_c | drive_c/windows) ;;
        drive_c/windows/system32 | drive_c/windows/syswow64 | \
          drive_c/windows/winsxs)
          cp -al "$entry" "$to/$dir/" ;;
        *) cp -a "$entry" "$to/$dir/" ;;
      esac
    done
  done
  shopt -u dotglob nullglob
}

# --- Processes ---------------------------------------------------------------

holder_pids=()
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
  local status=$? pid
  release_holders
  for pid in "${holder_pids[@]}" "${background_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wineserver -k 2>/dev/null || true
  # A loaded machine can take the wineserver a while to see its last client
  # go; one still up after this counts as a process the case left behind.
  timeout 90 wineserver -w 2>/dev/null || true
  wait 2>/dev/null || true
  local left
  left=$(prefix_processes)
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    kill -9 $left 2>/dev/null || true
    echo "case $case_name: processes outlived the wineserver: $left" >&2
    status=1
  fi
  # The copy goes whatever the outcome; a failed case keeps its logs.
  rm -rf "$WINEPREFIX"
  if [ "$status" -eq 0 ]; then rm -rf "$work"; fi
  exit "$status"
}

# The processes whose environment names this case's prefix, this shell aside.
prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    [ "$pid" = "$BASHPID" ] && continue
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null && echo "$pid"
  done
  return 0
}

# C:\e2e\<relative path> for a path written with slashes.
windows_path() { printf 'C:\\e2e\\%s' "${1//\//\\}"; }

# Copies a file into the prefix's C:\e2e under the relative path given.
stage() {
  local source=$1 relative=$2
  mkdir -p "$(dirname "$c_e2e/$relative")"
  cp "$source" "$c_e2e/$relative"
}

# start_fixture IMAGE ARGUMENT...: runs the staged program C:\e2e\IMAGE and
# returns once it has said "ready"; anything else it says fails the case.
start_fixture() {
  local image=$1 n=${#holder_pids[@]} line ready_fd
  shift
  mkfifo "$work/ready-$n"
  wine "$(windows_path "$image")" "$@" <"$work/hold" >"$work/ready-$n" \
    2>"$work/holder-$n.err" &
  holder_pids+=($!)
  exec {ready_fd}<"$work/ready-$n"
  if ! read -r -t 60 line <&"$ready_fd"; then line="no answer in 60 s"; fi
  exec {ready_fd}<&-
  [ "$line" = ready ] || fail "$image: $line $(cat "$work/holder-$n.err")"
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
  [ -n "$tool32_exe" ] && [ -n "$holder32_exe" ] && [ -n "$module32_dll" ] ||
    fail "--tool32, --holder32 and --module32 are needed"
  stage "$module32_dll" m32/Vellicor.dll
  stage "$module_dll" m64/Vellicor.dll
  HOLDER=$holder32_exe start_holder Holder32.exe m32/Vellicor.dll
  start_holder Holder64.exe m64/Vellicor.dll
}

# hold_earlier_report NAME [share-read]: an earlier report of the one line
# NAME, held open by the locker fixture: without sharing, or sharing reading
# only as a viewer would, so that it can be neither replaced nor removed.
hold_earlier_report() {
  report_bytes "$1" >"$report"
  shift
  stage "$locker_exe" Locker.exe
  start_fixture Locker.exe "$(winepath -w "$report")" "$@"
}

# Waits for a process the case started to exit, and gives its exit code.
exit_code_of() {
  local pid=$1 status=0
  timeout 30 tail --pid="$pid" -f /dev/null || return 124
  wait "$pid" || status=$?
  return "$status"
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

# --- Cases ------------------------------------------------------------------
# Each case function stages what it needs under C:\e2e, starts its holders,
# runs the tool and checks the report. Holders of a name that must not match
# run beside a holder that must, so an empty report cannot pass for a match.

# Which module paths count as the module.
case_exact_name() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

case_other_ascii_case() {
  stage "$module_dll" upper/VELLICOR.DLL
  stage "$module_dll" lower/vellicor.dll
  start_holder Upper.exe upper/VELLICOR.DLL
  start_holder Lower.exe lower/vellicor.dll
  run_tool
  expect_report Lower.exe Upper.exe
}

case_name_inside_longer_path() {
  stage "$module_dll" 'dir/Vellicor.dll/x.dll'
  stage "$module_dll" longer/OldVellicor.dll.bak
  start_holder InDirectory.exe 'dir/Vellicor.dll/x.dll'
  start_holder InLongerName.exe longer/OldVellicor.dll.bak
  run_tool
  expect_report InDirectory.exe InLongerName.exe
}

case_near_name_does_not_match() {
  stage "$module_dll" near/Vellicor.dl
  stage "$module_dll" split/Vellicor.dl/l.dll
  stage "$module_dll" exact/Vellicor.dll
  start_holder Near.exe near/Vellicor.dl split/Vellicor.dl/l.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# Only A-Z fold. U+0130 lowers to "i" and U+0131 uppers to "I" in Unicode's
# data, so a comparison that folds beyond ASCII would take either for the "i"
# of Vellicor.dll. Non-ASCII text elsewhere in a path does not stop a match.
case_non_ascii_case_does_not_match() {
  stage "$module_dll" dotted/Vell$'\u0130'cor.dll
  stage "$module_dll" dotless/Vell$'\u0131'cor.dll
  stage "$module_dll" Gr$'\u00f6\u00df'e/Vellicor.dll
  start_holder Dotted.exe dotted/Vell$'\u0130'cor.dll
  start_holder Dotless.exe dotless/Vell$'\u0131'cor.dll
  start_holder Holder.exe Gr$'\u00f6\u00df'e/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# Which image names the report holds, and in what order.
case_one_line_per_image_name() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder one/Holder.exe exact/Vellicor.dll
  start_holder one/Holder.exe exact/Vellicor.dll
  start_holder two/Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# Started lower case first, so the order is the report's own, not the
# snapshot's.
case_names_differing_in_case() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder lower/host.exe exact/Vellicor.dll
  start_holder upper/Host.exe exact/Vellicor.dll
  run_tool
  expect_report Host.exe host.exe
}

case_no_holder_gives_empty_report() {
  stage "$module_dll" other/Unrelated.dll
  start_holder Other.exe other/Unrelated.dll
  run_tool
  expect_report
}

# The report file's life.
case_longer_report_truncated() {
  report_bytes Earlier-1.exe Earlier-2.exe Earlier-3.exe Earlier-4.exe \
    >"$report"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Holder.exe
}

# A hard link at the report's name, as another process of the user could
# plant: the run replaces the name, and the file it linked keeps its bytes.
case_hard_link_at_report_name() {
  mkdir -p "$c_e2e"
  printf 'the victim' >"$c_e2e/victim.txt"
  ln "$c_e2e/victim.txt" "$report"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  [ "$(cat "$c_e2e/victim.txt")" = 'the victim' ] ||
    fail "written through the link: $(show_bytes "$c_e2e/victim.txt")"
  [ "$(stat -c %h "$report")" = 1 ] || fail "the report is still a link"
  expect_report Holder.exe
}

case_report_locked_without_sharing() {
  hold_earlier_report Earlier.exe
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report Earlier.exe
}

# A TMP of "C:\" plus a name, LENGTH units with the separator GetTempPathW
# appends. The path buffer holds 260 units with the zero, and the file name
# is 34 units, so 225 is the longest directory that fits.
long_temp_dir() {
  local length=$1 name
  printf -v name '%*s' $((length - 4)) ''
  name=${name// /d}
  mkdir -p "$WINEPREFIX/drive_c/$name"
  echo "C:\\$name"
}

case_longest_temp_dir_that_fits() {
  local temp
  temp=$(long_temp_dir 225)
  set_user_tmp "$temp"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  expect_report_at "$WINEPREFIX/drive_c/${temp#C:\\}/$REPORT_NAME" Holder.exe
}

case_temp_dir_too_long() {
  local temp written
  temp=$(long_temp_dir 226)
  set_user_tmp "$temp"
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool
  written=$(find "$WINEPREFIX/drive_c/${temp#C:\\}" -mindepth 1)
  [ -z "$written" ] || fail "written into the long TMP: $written"
  # The case's directory holds the prefix and the tool's working directory.
  written=$(find "$work" -name 'OrvInstaller*')
  [ -z "$written" ] || fail "a report was written: $written"
}

# The command line.
case_arguments_ignored() {
  stage "$module_dll" exact/Vellicor.dll
  start_holder Holder.exe exact/Vellicor.dll
  run_tool "$tool_exe" /? --help -h other.dll 'C:\elsewhere\report.txt' ''
  expect_report Holder.exe
}

# The listing across bitness, as on 64-bit Windows: only a 64-bit program
# sees the modules of 64-bit processes; the 32-bit one passes them over.
CASE_BUILD[mixed_bitness]=x64
case_mixed_bitness() {
  start_holders_of_both_bitnesses
  run_tool "$tool_exe"
  expect_report Holder32.exe Holder64.exe
  run_tool "$tool32_exe"
  expect_report Holder32.exe
}

# --- Driver -------------------------------------------------------------------

# The path given for KEY with --artifact; a case that needs one it was not
# given fails rather than passing over what it was meant to check.
artifact() {
  [ -n "${ARTIFACTS[$1]:-}" ] || fail "no --artifact $1=PATH was given"
  echo "${ARTIFACTS[$1]}"
}

list_cases() {
  local name
  for name in $(declare -F | sed -n 's/^declare -f case_//p'); do
    echo "$name ${CASE_PREFIX_KIND[$name]:-win64} ${CASE_BUILD[$name]:-any}"
  done
}

main() {
  case ${1:-} in
    --list) list_cases; return ;;
    --make-template) make_template "$2" "${3:-win64}"; return ;;
    --clone-prefix)
      [ -f "$2/wine-version" ] || fail "no template prefix at $2"
      rm -rf "$3"
      clone_prefix "$2/prefix" "$3"
      return ;;
  esac
  case_name=$1
  shift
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
  report=$WINEPREFIX/$(cat "$template/temp-dir")/$REPORT_NAME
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

# The cases of other topics (the installer kits), in files of their own.
for cases_file in "$(dirname "${BASH_SOURCE[0]}")"/cases_*.sh; do
  [ -e "$cases_file" ] || continue
  # shellcheck source=/dev/null
  source "$cases_file"
done
unset cases_file

main "$@"
