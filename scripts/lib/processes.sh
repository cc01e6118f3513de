# Starting, supervising and ending processes, Wine's among them; sourced by
# scripts/lib.sh.
# shellcheck shell=bash

# exit_code_of PID [SECONDS]: waits (30 s unless told) for a child of this
# shell to exit and returns its exit code; 124 when it has not by then.
exit_code_of() {
  local pid=$1 seconds=${2:-30} status=0
  timeout "$seconds" tail --pid="$pid" -f /dev/null || return 124
  wait "$pid" || status=$?
  return "$status"
}

# end_processes PID...: ends each one still running, without waiting.
end_processes() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
}

# end_process_groups GROUP...: kills every process of each process group
# (a group started with setsid is named by its leader's id), then waits until
# each group has been reaped, 5 s at the most for each.
end_process_groups() {
  local group tries
  for group in "$@"; do
    kill -KILL -- "-$group" 2>/dev/null || true
  done
  for group in "$@"; do
    for ((tries = 0; tries < 100; tries++)); do
      kill -0 -- "-$group" 2>/dev/null || break
      sleep 0.05
    done
  done
}

# The processes whose environment names the prefix PREFIX, this shell aside.
prefix_processes() {
  local prefix=$1 environ pid
  # One grep reads every environment: a shared machine runs thousands of
  # processes, and a grep for each made one look take seconds under load,
  # longer than the steps a case watches for. The names are taken before
  # grep starts, so grep itself is not among them.
  local environs=(/proc/[0-9]*/environ) matches=()
  mapfile -t matches < <(grep -lzxF "WINEPREFIX=$prefix" "${environs[@]}" \
    2>/dev/null)
  for environ in "${matches[@]}"; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    [ "$pid" = "$BASHPID" ] && continue
    echo "$pid"
  done
  return 0
}

# prefix_images_matching PREFIX PATTERN: the prefix's processes whose image
# (the first word of the command line, as Wine sets it: the Windows path)
# matches the extended regular expression PATTERN.
prefix_images_matching() {
  local pid image
  for pid in $(prefix_processes "$1"); do
    image=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)
    if [[ $image =~ $2 ]]; then echo "$pid"; fi
  done
  return 0
}

# end_wine_prefix PREFIX: ends the prefix's wineserver with everything it
# runs, waits for this shell's children, then kills whatever still names the
# prefix: those leftovers go to wine_leftovers, each with its command line
# and state, and it returns 1 when there were any. Not in a subshell: it
# must wait for this shell's children.
end_wine_prefix() {
  local prefix=$1
  wine_leftovers=
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  # A loaded machine can take the wineserver a while to see its last client
  # go; one still up after this counts as a process left behind.
  WINEPREFIX=$prefix timeout 90 wineserver -w 2>/dev/null || true
  # This shell's own children that were told to end go before the count:
  # one still exiting would count as left behind. One that does not end in
  # 30 s is killed, so that no case waits on it for ever.
  local child
  for child in $(jobs -p); do
    timeout 30 tail --pid="$child" -f /dev/null ||
      kill -KILL "$child" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  # The wineserver kills its clients as it ends but does not wait for them:
  # on a loaded machine one may not have run since, and so not died yet.
  # What still names the prefix 10 s later did not end with it. No pipeline
  # here: a program it ran would carry the prefix's name too.
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    wine_leftovers=$(prefix_processes "$prefix")
    [ -n "$wine_leftovers" ] || return 0
    sleep 0.1
  done
  # Each one as "PID (COMMAND LINE; STATE)", for the message that names it.
  # Wine's loader gives way to the Windows program's path once the program
  # starts; one that still shows the loader was being started (a service
  # that Wine's own services.exe spawned as the wineserver went) and never
  # ran: killed, but not counted.
  local pids=() pid words described=()
  for pid in $wine_leftovers; do
    [ -e "/proc/$pid" ] || continue
    pids+=("$pid")
    mapfile -d '' -t words 2>/dev/null <"/proc/$pid/cmdline" || true
    [[ ${words[0]:-} =~ /wine(64)?(-preloader)?$ ]] && continue
    described+=("$pid (${words[*]:0:3}; $(sed -n 's/^State:\t//p' \
      "/proc/$pid/status" 2>/dev/null))")
  done
  kill -9 "${pids[@]}" 2>/dev/null || true
  wine_leftovers=${described[*]}
  [ -z "$wine_leftovers" ]
}

# wait_for_line FILE LINE PID [TENTHS]: waits (10 s unless told) until FILE
# holds the line LINE; fails at once when PID has ended first.
wait_for_line() {
  local file=$1 line=$2 pid=$3 tenths=${4:-100} tries
  for ((tries = 0; tries < tenths; tries++)); do
    grep -qxF "$line" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qxF "$line" "$file" 2>/dev/null
}
