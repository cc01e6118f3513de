# What the kits' cases need to answer a dialog as the person at the screen
# does: an X server of the case's own, a window found by its title, a key
# pressed in it. Sourced by each kit's cases, which run under
# tests/wine/run_case.sh and use its helpers and variables.
# shellcheck shell=bash
# shellcheck disable=SC2154  # the runner sets work and background_pids

# dialog_display: starts Xvfb on a free display for this case and exports
# DISPLAY, before any Wine process of the case; the runner ends it with
# the case's other processes. Without a window manager Wine draws each
# window's frame itself.
dialog_display() {
  local display_file=$work/dialog-display tries=0
  [ -z "${dialog_display_started:-}" ] || return 0
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" \
    >"$work/dialog-xvfb.log" 2>&1 &
  background_pids+=($!)
  while [ ! -s "$display_file" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] ||
      fail "Xvfb gave no display: $(cat "$work/dialog-xvfb.log")"
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$display_file")
  export DISPLAY
  dialog_display_started=1
}

# dialog_window TITLE: the id of the visible window named TITLE (an extended
# regular expression of the whole name), once there, 60 s at most.
dialog_window() {
  local id tries names
  for ((tries = 0; tries < 600; tries++)); do
    # xdotool fails when no window matches yet.
    id=$({ xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null ||
      true; } | tail -n 1)
    [ -z "$id" ] || { echo "$id"; return 0; }
    sleep 0.1
  done
  names=$(for id in $(xdotool search --onlyvisible --name . 2>/dev/null ||
    true); do
    xdotool getwindowname "$id"
  done | paste -sd '|')
  fail "no window \"$1\" in 60 s; those shown: $names"
}

# dialog_press TITLE KEY...: presses the keys (xdotool's names: Return,
# Escape, alt+r) in the window named TITLE once it is shown and has had a
# moment to take its focus.
dialog_press() {
  local window
  window=$(dialog_window "$1")
  shift
  sleep 1
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" "$@"
}

# dialog_gone TITLE: waits until no visible window is named TITLE, 60 s at
# most.
dialog_gone() {
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    [ -n "$(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null ||
      true)" ] || return 0
    sleep 0.1
  done
  fail "the window \"$1\" stayed for 60 s"
}
