#!/usr/bin/env bash
# Takes the pictures of the choices that the kit pages show: each example
# installer (and the NSIS and Inno Setup examples' uninstallers) run as a
# person runs it, under Wine on an X server of its own, while two processes
# hold Vellicor.dll.
#
#   bash scripts/pictures.sh [nsis|inno|msi]...   all three by default
#
# Writes docs/pictures/nsis-choices.png, nsis-uninstall.png,
# inno-choices.png, inno-uninstall.png and msi-retry.png, each cropped to
# its window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

kits=("$@")
[ ${#kits[@]} -gt 0 ] || kits=(nsis inno msi)
for kit in "${kits[@]}"; do
  case $kit in
    nsis | inno | msi) ;;
    *) echo "usage: pictures.sh [nsis|inno|msi]..." >&2; exit 2 ;;
  esac
done

ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${NSIS_PACKAGES[@]}" "${MSI_PACKAGES[@]}" \
  "${PICTURE_PACKAGES[@]}"
bash installer/inno/tests/install_inno_setup.sh >/dev/null
echo "building the examples (bash scripts/build.sh win64)"
bash scripts/build.sh win64 >build/pictures-build.log 2>&1 || {
  tail -n 20 build/pictures-build.log >&2
  exit 1
}
wine_quietly
template=$PWD/build/wine-prefixes/win64
make_template "$template" win64

work=$(mktemp -d "$PWD/build/pictures.XXXXXX")
# make_template sets a WINEPREFIX of its own, in a subshell: this one stays.
# shellcheck disable=SC2031
export WINEPREFIX=$work/prefix
pids=()
hold_writer=
cleanup() {
  local status=$?
  [ -z "$hold_writer" ] || kill "$hold_writer" 2>/dev/null || true
  end_processes "${pids[@]}"
  end_wine_prefix "$WINEPREFIX" || true
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else
    echo "pictures: failed; logs in $work" >&2
    rm -rf "$WINEPREFIX"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
clone_template "$template" "$WINEPREFIX"
e2e=$WINEPREFIX/drive_c/e2e
mkdir -p "$e2e/m" docs/pictures
# Wine's own fonts where every Wine finds them, so that the title bars'
# buttons are drawn as glyphs of Marlett, not as its letters.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# An X server of this run's own, on a free display. Without a window
# manager, Wine draws each window's frame and title bar itself.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for ((tries = 0; tries < 300; tries++)); do
  [ ! -s "$work/display" ] || break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N \
  /f >/dev/null 2>&1

# A path of the checkout as Wine's drive Z: names it.
z_path() {
  local path
  path=$(realpath "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# The Inno Setup example, installed while nothing holds the module, for its
# uninstaller's picture.
iscc=build/innosetup/node_modules/innosetup/bin/ISCC.exe
if [[ " ${kits[*]} " == *" inno "* ]]; then
  wine "$iscc" \
    "/DSETUP_PROCESSES_DLL=$(z_path build/win64/installer/inno/x86/setup-processes-inno.dll)" \
    '/OC:\e2e' /Finno-example "$(z_path installer/inno/example.iss)" \
    >"$work/iscc.log" 2>&1 || {
    tail -n 20 "$work/iscc.log" >&2
    exit 1
  }
  wine 'C:\e2e\inno-example.exe' /VERYSILENT /SUPPRESSMSGBOXES \
    >"$work/inno-install.log" 2>&1 || {
    echo "the Inno Setup example did not install: $(cat "$work/inno-install.log")" >&2
    exit 1
  }
fi

# The NSIS example, installed while nothing holds the module, for its
# uninstaller's picture.
if [[ " ${kits[*]} " == *" nsis "* ]]; then
  cp build/win64/installer/nsis/example.exe "$e2e/nsis-example.exe"
  wine 'C:\e2e\nsis-example.exe' /S >"$work/nsis-install.log" 2>&1 || {
    echo "the NSIS example did not install: $(cat "$work/nsis-install.log")" >&2
    exit 1
  }
fi

# Two holders of the tests' module, under names a reader can tell apart.
# They hold it until the pipe's one writer ends.
mkfifo "$work/hold"
sleep infinity 1<>"$work/hold" &
hold_writer=$!
cp build/win64/tests/wine/e2e_module.dll "$e2e/m/Vellicor.dll"
# PhotoViewer.exe has a window (titled "Window holder", which a dialog shows
# beside its name) that refuses to close; Notes.exe is a console program.
for holder in PhotoViewer.exe Notes.exe; do
  fixture=(e2e_holder.exe)
  [ "$holder" != PhotoViewer.exe ] || fixture=(e2e_window_holder.exe --refuse)
  cp "build/win64/tests/wine/${fixture[0]}" "$e2e/$holder"
  wine "C:\\e2e\\$holder" "${fixture[@]:1}" 'C:\e2e\m\Vellicor.dll' \
    <"$work/hold" >"$work/$holder.out" 2>&1 &
  pids+=($!)
  wait_for_line "$work/$holder.out" ready "${pids[-1]}" 600 || {
    echo "$holder did not start: $(cat "$work/$holder.out")" >&2
    exit 1
  }
done

# window_of TITLE: the id of the visible window whose name is TITLE, once
# there (60 s at most).
window_of() {
  local id tries
  for ((tries = 0; tries < 600; tries++)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
    [ -z "$id" ] || { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$1\" in 60 s; those shown:" >&2
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  $(xdotool getwindowname "$id")" >&2
  done
  return 1
}

# snap ID NAME: docs/pictures/NAME.png, the window and its frame only, once
# it has had a moment to paint.
snap() {
  sleep 2
  # No metadata: the same window gives the same file, whenever taken.
  import -window "$1" -strip "docs/pictures/$2.png"
  echo "docs/pictures/$2.png: $(identify -format '%wx%h' "docs/pictures/$2.png")"
}


# run_installer LOG PROGRAM ARGUMENT...: starts it in the background.
run_installer() {
  local log=$1
  shift
  wine "$@" >"$work/$log" 2>&1 &
  pids+=($!)
}

# wait_for_log FILE TEXT: until FILE holds TEXT, 60 s at most.
wait_for_log() {
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    grep -qaF "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$1 never said \"$2\"" >&2
  return 1
}

# press ID KEY...: the keys, in that window.
press() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" key --window "$window" "$@"
}

# snap_uninstaller IMAGE TITLE PICTURE: the example's installed uninstaller
# IMAGE run as a person runs it, its window TITLE taken as PICTURE, then
# cancelled.
snap_uninstaller() {
  local uninstaller window
  uninstaller=$(find "$WINEPREFIX/drive_c/users" -path \
    "*/Vellicor example/$1" | head -n 1)
  run_installer "$3.log" "$(winepath -w "$uninstaller")"
  window=$(window_of "$2")
  snap "$window" "$3"
  press "$window" Escape
}

for kit in "${kits[@]}"; do
  case $kit in
    nsis)
      run_installer nsis.log 'C:\e2e\nsis-example.exe'
      window=$(window_of 'Vellicor example Setup')
      snap "$window" nsis-choices
      press "$window" Escape
      snap_uninstaller uninstall.exe 'Vellicor example Uninstall' \
        nsis-uninstall
      ;;
    inno)
      run_installer inno.log 'C:\e2e\inno-example.exe' '/LOG=C:\e2e\inno.log'
      window=$(window_of 'Setup - Vellicor example version 1.0')
      # The wizard opens on its Ready to Install page; its check runs once
      # Install is pressed, and the page of choices follows.
      sleep 2
      press "$window" Return
      wait_for_log "$e2e/inno.log" 'setup-processes: found'
      snap "$window" inno-choices
      press "$window" Escape
      press "$(window_of 'Exit Setup')" y
      # The check comes before Uninstall's own question.
      snap_uninstaller unins000.exe Uninstall inno-uninstall
      ;;
    msi)
      cp build/win64/installer/msi/example-x64.msi "$e2e/msi-example.msi"
      run_installer msi.log msiexec /i 'C:\e2e\msi-example.msi'
      window=$(window_of 'Windows Installer')
      snap "$window" msi-retry
      press "$window" Escape
      ;;
  esac
done
