#!/usr/bin/env bash
# Compiles the Inno Setup kit's setups for its Wine cases, once a test run,
# in a Wine prefix of its own (the compiler is a Windows program), which it
# removes with everything it ran when it ends, however it ends.
#
#   compile_setups.sh ISCC TEMPLATE OUT SCRIPT NAME=DLL[+DEFINE=FILE]...
#
# Each OUT/NAME.exe is SCRIPT around the kit's DLL given for it, with the
# script's define DEFINE naming FILE where one is given. A compiler
# that is missing, fails or warns fails the whole run: the cases would
# otherwise run a setup of an earlier run, or none.
set -euo pipefail
# shellcheck source=../../../scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib.sh"

fail() {
  echo "compile_setups: $*" >&2
  exit 1
}

[ $# -ge 5 ] || fail "usage: compile_setups.sh ISCC TEMPLATE OUT SCRIPT NAME=DLL..."
iscc=$1 template=$2 out=$(realpath -m "$3") script=$4
shift 4
[ -f "$iscc" ] || fail "no Inno Setup compiler at '$iscc': run" \
  "installer/inno/tests/install_inno_setup.sh, or set SETUP_PROCESSES_ISCC"

# A Unix path as Wine's drive Z: names it, without asking Wine.
z_path() {
  local path
  path=$(realpath "$1")
  printf 'Z:%s' "${path//\//\\}"
}

wine_quietly
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX=$out/prefix
cleanup() {
  local status=$?
  end_wine_prefix "$WINEPREFIX" || {
    # shellcheck disable=SC2154  # end_wine_prefix sets wine_leftovers
    echo "compile_setups: processes outlived the wineserver:" \
      "$wine_leftovers" >&2
    status=1
  }
  rm -rf "$WINEPREFIX"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
clone_template "$template" "$WINEPREFIX"

for setup in "$@"; do
  name=${setup%%=*} dll=${setup#*=} defines=()
  if [[ $dll == *+*=* ]]; then
    define=${dll#*+}
    dll=${dll%%+*}
    [ -f "${define#*=}" ] || fail "$name: no file at ${define#*=}"
    defines=("/D${define%%=*}=$(z_path "${define#*=}")")
  fi
  [ -f "$dll" ] || fail "$name: no DLL at $dll"
  status=0
  wine "$iscc" "/DSETUP_PROCESSES_DLL=$(z_path "$dll")" "${defines[@]}" \
    "/O$(z_path "$out")" "/F$name" "$(z_path "$script")" \
    >"$out/$name.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] ||
    fail "$name: ISCC exited with $status: $(tail -n 5 "$out/$name.log")"
  ! grep -q 'Warning' "$out/$name.log" ||
    fail "$name: ISCC warned: $(grep 'Warning' "$out/$name.log")"
  [ -f "$out/$name.exe" ] || fail "$name: ISCC made no $name.exe"
done

# An author's DLL path that names nothing stops the compile, with the path
# the include tried: a relative one taken from the script's folder.
status=0
wine "$iscc" /DSETUP_PROCESSES_DLL=no-such-kit.dll "/O$(z_path "$out")" \
  /Fno-such-kit "$(z_path "$script")" >"$out/no-such-kit.log" 2>&1 ||
  status=$?
tried="$(z_path "$(dirname "$script")")\\no-such-kit.dll"
if [ "$status" -eq 0 ] || [ -e "$out/no-such-kit.exe" ]; then
  fail "a missing DLL did not stop the compile"
fi
grep -qF "SETUP_PROCESSES_DLL names no existing file: $tried" \
  "$out/no-such-kit.log" ||
  fail "a missing DLL's message does not name $tried:" \
    "$(grep -i error "$out/no-such-kit.log")"
