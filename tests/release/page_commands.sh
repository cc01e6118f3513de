#!/usr/bin/env bash
# Runs every command of the kit pages as written, from the top folder of an
# unpacked release, so that the pages and the zip cannot drift apart.
#
#   page_commands.sh UNPACKED TEMPLATE ISCC [MADE]
#
# A command is an indented block of a page whose first word is a program an
# installer's author runs: makensis and wixl, which run here as on Linux,
# and iscc, msiexec, cmd's start and any .exe, which run under Wine, each
# block as a batch file of cmd's. A page's commands run in its order, in a fresh copy
# of the release, in a Wine prefix of its own (a clone of the 64-bit
# TEMPLATE) that has C:\path for the results the pages write, ISCC's folder
# on Wine's PATH and a display of its own for Setup. Each command must exit
# with 0; the prefix goes with everything it ran, however the run ends.
# MADE, when given, gets the paths the commands made in the release's
# folder, one a line, for the check of the paths the pages name.
set -euo pipefail
# shellcheck source=../../scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

fail() {
  echo "page commands: $*" >&2
  exit 1
}
[ $# -eq 3 ] || [ $# -eq 4 ] ||
  fail "usage: page_commands.sh UNPACKED TEMPLATE ISCC [MADE]"
unpacked=$(realpath "$1") template=$(realpath "$2") iscc=$3
made=${4:+$(realpath -m "$4")}
readonly PAGES=(docs/nsis.md docs/msi.md docs/inno.md)
readonly HERE_PROGRAMS=" makensis wixl " WINE_PROGRAMS=" iscc msiexec start "
[ -f "$iscc" ] || fail "no Inno Setup compiler at $iscc"

wine_quietly
work=$(mktemp -d "$setup_processes_root/build/page-commands.XXXXXX")
export WINEPREFIX=$work/prefix
display_pid=
cleanup() {
  local status=$?
  [ -z "$display_pid" ] || end_processes "$display_pid"
  end_wine_prefix "$WINEPREFIX" || {
    # shellcheck disable=SC2154  # end_wine_prefix sets wine_leftovers
    echo "page commands: processes outlived the wineserver:" \
      "$wine_leftovers" >&2
    status=1
  }
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
clone_template "$template" "$WINEPREFIX"
mkdir -p "$WINEPREFIX/drive_c/path"
# As Wine's drive Z: names it, without asking Wine, whose first program must
# see the display.
iscc_folder=$(dirname "$(realpath "$iscc")")
export WINEPATH="Z:${iscc_folder//\//\\}"

# Setup draws its pages even when silent, so it wants a display.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
display_pid=$!
for ((tries = 0; tries < 300; tries++)); do
  [ ! -s "$work/display" ] || break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# The page's indented blocks, each as its lines without the indent and
# ended by a NUL.
blocks() {
  awk '
    /^    / { block = block substr($0, 5) "\n"; next }
    { if (block != "") printf "%s%c", block, 0; block = "" }
    END { if (block != "") printf "%s%c", block, 0 }' "$1"
}

ran=0
for page in "${PAGES[@]}"; do
  copy=$WINEPREFIX/drive_c/release-${page//[\/.]/-}
  cp -a "$unpacked" "$copy"
  commands=0
  while IFS= read -r -d '' block; do
    # A block indented further (in a list item) is no command of the page.
    [[ $block == [![:space:]]* ]] || continue
    program=${block%%[[:space:]]*}
    program=${program//\"/}
    [[ "$HERE_PROGRAMS $WINE_PROGRAMS" == *" $program "* ]] ||
      [[ ${program,,} == *.exe ]] || continue
    commands=$((commands + 1))
    status=0
    if [[ $HERE_PROGRAMS == *" $program "* ]]; then
      (cd "$copy" && timeout 300 bash -c "$block") >"$work/output" 2>&1 ||
        status=$?
    else
      # cmd reads a batch file's lines ended by CR LF.
      lines=${block%$'\n'}
      printf '@echo off\r\n%s\r\n' "${lines//$'\n'/$'\r\n'}" \
        >"$copy/page-command.cmd"
      (cd "$copy" && timeout 300 wine cmd /c page-command.cmd) \
        >"$work/output" 2>&1 || status=$?
      rm -f "$copy/page-command.cmd"
    fi
    shown=$(head -n 1 <<<"$block")
    if [ "$status" -ne 0 ]; then
      cat "$work/output" >&2
      fail "$page: \"$shown\" exited with $status"
    fi
    echo "$page: $shown"
  done < <(blocks "$unpacked/$page")
  [ "$commands" -gt 0 ] || fail "$page holds no command"
  ran=$((ran + commands))
  [ -z "$made" ] || comm -13 <(cd "$unpacked" && find . -type f | sort) \
    <(cd "$copy" && find . -type f | sort) | sed 's|^\./||' >>"$made"
done
echo "page commands: $ran commands of ${#PAGES[@]} pages ran as written"
