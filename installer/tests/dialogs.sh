# What the kits' cases need to answer a dialog as the person at the screen
# does: a window found by its title, what it says, a key pressed in it, on
# the case's own display (the runner's start_display, before the case's
# first Wine process). Sourced by each kit's cases, which run under
# tests/wine/run_case.sh and use its helpers.
# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # the runner sets these; the cases read dialog_said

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

# dialog_text TITLE: what the visible window named TITLE says, once it is
# shown, into dialog_said: the text of each of its controls, a line each
# (the dialog_text fixture reads them as Windows keeps them).
dialog_text() {
  local status=0
  dialog_window "$1" >/dev/null
  [ -e "$c_e2e/DialogText.exe" ] ||
    stage "$(artifact dialog_text)" DialogText.exe
  timeout 60 wine "$(windows_path DialogText.exe)" "$1" \
    >"$work/dialog-text.out" 2>"$work/dialog-text.err" || status=$?
  [ "$status" -eq 0 ] ||
    fail "no text of \"$1\" (exit code $status):" \
      "$(cat "$work/dialog-text.err")"
  dialog_said=$(tr -d '\r' <"$work/dialog-text.out")
}
