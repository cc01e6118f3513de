# What the kits' cases need to answer a dialog as the person at the screen
# does: a window found by its title, a key pressed in it, on the case's own
# display (the runner's start_display, before the case's first Wine
# process). Sourced by each kit's cases, which run under
# tests/wine/run_case.sh and use its helpers.
# shellcheck shell=bash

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

# dialog_answer TITLE KEY...: as dialog_press, then waits until that very
# window has gone (60 s at most), so that a next dialog of the same title
# is not taken for it.
dialog_answer() {
  local window tries
  window=$(dialog_window "$1")
  shift
  sleep 1
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" "$@"
  for ((tries = 0; tries < 600; tries++)); do
    xdotool getwindowname "$window" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window \"$1\" stayed for 60 s after $*"
}
