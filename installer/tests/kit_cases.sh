# The cases every installer kit must pass, driven against each kit through
# its driver (installer/<kit>/tests/driver.sh), which sources this file
# after its own helpers. Sourced by tests/wine/run_case.sh, whose helpers
# and variables they use.
# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # the runner and the driver set these
#
# A driver sets KIT (the prefix of its cases' names) and defines:
#   kit_prepare        once per case, before anything of the kit runs
#   kit_check          one run of the kit's example, elevated unless told; sets
#                      kit_outcome (found, none, unknown, or empty when the
#                      kit gave no answer), kit_names (the names, one a
#                      line) and kit_error (what else went wrong: an exit
#                      code, something left behind), never failing itself
#   kit_finish         optional: undoes what one kit_check left installed
#   kit_exit_for OUTCOME  the exit code the kit's example gives for it
#   kit_ran_build x86|x64  fails unless the run used that build, where the
#                      names alone do not tell
#   kit_tools_running  the process IDs of the tool still running
# and may set KIT_CANNOT_SHOW, the scenes its way of reading the answer
# cannot show.
# kit_check may read kit_unelevated (set: the kit runs with the unelevated
# token, started through kit_unelevated_launcher), kit_want (the outcome a
# case expects; empty for the attacks), kit_temp (the temporary-files
# directory, if not the prefix's own) and kit_timed_out (set when the tool
# never ends); a driver whose kit has a test build with a shorter time
# limit sets kit_time_limit, seconds.
# Every kit case runs in the x64 build, which has both builds of the tool.

# --- Scenarios on real holders ------------------------------------------------

# kit_expect OUTCOME NAME...: one run of the kit's example gives OUTCOME and
# exactly these names, in this order, exits as the kit does for that
# outcome, and leaves nothing behind.
kit_expect() {
  local kit_want=$1 expected got
  shift
  kit_check
  expected=$(printf '%s\n' "$kit_want" "$@")
  got=$(printf '%s\n' "$kit_outcome" "$kit_names" | sed '/^$/d')
  [ "$got" = "$expected" ] ||
    fail "the kit answered $(kit_answer), expected $(paste -sd ' ' <<<"$expected")"
  [ "$kit_exit" = "$(kit_exit_for "$kit_want")" ] ||
    fail "exit code $kit_exit, expected $(kit_exit_for "$kit_want") for $kit_want"
  [ -z "$kit_error" ] || fail "$kit_error"
  ! declare -F kit_finish >/dev/null || kit_finish
}

# The report's order (by UTF-16 code unit: the pair of U+1D49C before the
# fullwidth U+FF5A) comes through, and so do names outside ASCII and outside
# the Basic Multilingual Plane, unit for unit, and one that a right-to-left
# override would disguise if shown as it is: what a kit hands its installer
# is the name itself, never its shown form.
kit_scene_names_in_order() {
  local name names=(Zeta.exe alpha.exe Gr$'\u00fc\u00df'e.exe
    $'\U0001d49c'pp.exe $'\uff5a'.exe $'Photo\u202egnp.exe')
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  for name in "${names[@]}"; do start_holder "$name" m/Vellicor.dll; done
  kit_expect found Gr$'\u00fc\u00df'e.exe $'Photo\u202egnp.exe' Zeta.exe \
    alpha.exe $'\U0001d49c'pp.exe $'\uff5a'.exe
}

# Two holders of one name give the name once; a name that only nearly
# matches, or another module, is not a holder.
kit_scene_one_name_per_image() {
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  stage "$module_dll" near/Vellicor.dl
  stage "$module_dll" other/Unrelated.dll
  start_holder one/Holder.exe m/Vellicor.dll
  start_holder two/Holder.exe m/Vellicor.dll
  start_holder Near.exe near/Vellicor.dl
  start_holder Other.exe other/Unrelated.dll
  kit_expect found Holder.exe
}

kit_scene_no_holder_gives_none() {
  kit_prepare
  stage "$module_dll" other/Unrelated.dll
  start_holder Other.exe other/Unrelated.dll
  kit_expect none
}

# The shared %TEMP% report is no business of the check's: an earlier one,
# held open by a reader sharing reading only, or by one sharing nothing, or
# longer than any the check would write and held by no one, is never read
# (none without a holder, the holder alone with one), never needed gone,
# and stays as it was.
kit_earlier_report() {
  local how=$1
  kit_prepare
  case $how in
    held-for-reading) hold_earlier_report Earlier.exe share-read ;;
    held-exclusively) hold_earlier_report Earlier.exe ;;
    longer) report_bytes Earlier.exe Earlier-2.exe Earlier-3.exe \
      Earlier-4.exe >"$report" ;;
  esac
  cp "$report" "$work/earlier"
  kit_expect none
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  kit_expect found Holder.exe
  cmp -s "$work/earlier" "$report" ||
    fail "the earlier report changed: [$(show_bytes "$report")]"
}
kit_scene_earlier_report_held_for_reading() {
  kit_earlier_report held-for-reading
}
kit_scene_earlier_report_held_exclusively() {
  kit_earlier_report held-exclusively
}
kit_scene_longer_earlier_report() { kit_earlier_report longer; }

# A %TMP% and %TEMP% with a space and a non-ASCII letter: the private
# directory is made there, the copy's path reaches the tool's command line
# quoted, and nothing is left there. Unquoted, Windows would first try
# C:\temp.exe, here a program that exits with 1 at once (the locker,
# without arguments).
kit_scene_temp_dir_with_space() {
  local dir=$'temp dir \u00fc' kit_temp left
  kit_prepare
  kit_temp=$WINEPREFIX/drive_c/$dir
  mkdir -p "$kit_temp"
  cp "$locker_exe" "$WINEPREFIX/drive_c/temp.exe"
  set_user_tmp "C:\\$dir"
  wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "C:\\$dir" /f \
    >/dev/null
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  kit_expect found Holder.exe
  left=$(find "$kit_temp" -mindepth 1 -maxdepth 1 -printf '%f ')
  [ -z "$left" ] || fail "left in $dir: $left"
}

# On 64-bit Windows only the x64 build sees a 64-bit holder of the 64-bit
# module; the 32-bit build would report Holder32.exe alone.
kit_scene_x64_build_on_64_bit_windows() {
  kit_prepare
  start_holders_of_both_bitnesses
  kit_expect found Holder32.exe Holder64.exe
  kit_ran_build x64
}

# On 32-bit Windows the x64 build cannot start; the 32-bit one must run.
CASE_PREFIX_KIND[${KIT}_32_bit_build_on_32_bit_windows]=win32
kit_scene_32_bit_build_on_32_bit_windows() {
  kit_prepare
  stage "$module32_dll" m32/Vellicor.dll
  HOLDER=$holder32_exe start_holder Holder32.exe m32/Vellicor.dll
  kit_expect found Holder32.exe
  kit_ran_build x86
}

# A holder whose loader lists never return to their heads keeps the tool
# walking them for ever: the kit ends it at its time limit (kit_time_limit
# seconds, 120 unless the driver runs a test build with a shorter one, and
# a little), the outcome is unknown, and no tool outlives the check.
kit_scene_time_limit() {
  local started elapsed kit_timed_out=1 limit=${kit_time_limit:-120}
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  stage "$holder_exe" Circular.exe
  start_fixture Circular.exe --circular-loader-list \
    "$(windows_path m/Vellicor.dll)"
  started=$SECONDS
  kit_expect unknown
  elapsed=$((SECONDS - started))
  if [ "$elapsed" -lt "$limit" ] || [ "$elapsed" -gt $((limit + 80)) ]; then
    fail "the check took $elapsed s, not $limit s and a little"
  fi
  [ -z "$(kit_tools_running)" ] || fail "the tool outlived the check"
}

# --- Attacks that re-point the user's %TEMP% --------------------------------
# An unelevated process of the installer's user may re-point a junction at
# its own %TEMP% at the moment it chooses, so that a path through it leads
# into the attacker's directory. Wine cannot make a junction: the case makes
# %TEMP% a symbolic link to the real directory, and the repointer fixture
# (tests/wine/repointer.cc, a Linux program watching with inotify) renames a
# link to the attacker's directory over it when it sees the kit reach the
# step it attacks. The attacker's directory links back to everything else
# in %TEMP%, so that only the kit's private directory differs: there it
# holds the attacker's program under the copy's names (which leaves
# C:\e2e\attacker-ran.mark and an empty report), its report, and a file of
# its own.
#
# The attacker does only what a standard user could do on Windows: it
# changes its own %TEMP% and what it owns. It only watches the system's
# C:\windows\temp, which under Wine the same Unix user could change too,
# but a standard user on Windows cannot (nor what is above it). A kit that
# puts its private directory there takes the step out of the attacker's
# reach: the fixture then re-points %TEMP% all the same, and says so.
#
# With a holder running, each scene gives found or unknown, never none; the
# attacker's program never starts; none of its files is deleted; the kit
# leaves nothing. A run in which the attacker came too late for its step,
# or never saw it, is run again, five times in all; then the case fails,
# naming what the attacker missed.

declare -gA kit_attacker_writer=() kit_attacker_pid=()

# kit_start_fixture NAME COMMAND...: a fixture (a Linux program, or "wine"
# and a Windows one) with an input pipe of its own, so that
# kit_stop_fixture NAME ends it alone; returns once it said "ready".
kit_start_fixture() {
  local name=$1 program=$2 line ready_fd
  shift 2
  rm -f "$work/hold-$name" "$work/ready-$name"
  mkfifo "$work/hold-$name" "$work/ready-$name"
  sleep infinity 1<>"$work/hold-$name" &
  background_pids+=($!)
  kit_attacker_writer[$name]=$!
  "$program" "$@" <"$work/hold-$name" >"$work/ready-$name" \
    2>"$work/$name.err" &
  background_pids+=($!)
  kit_attacker_pid[$name]=$!
  exec {ready_fd}<"$work/ready-$name"
  if ! read -r -t 60 line <&"$ready_fd"; then line="no answer in 60 s"; fi
  exec {ready_fd}<&-
  [ "$line" = ready ] || fail "$name: $line $(cat "$work/$name.err")"
}

# Ends the fixture and waits for it: its log is whole then.
kit_stop_fixture() {
  local name=$1 status=0
  kill "${kit_attacker_writer[$name]}"
  exit_code_of "${kit_attacker_pid[$name]}" || status=$?
  [ "$status" -eq 0 ] || fail "$name ended with $status"
}

# Points the link at TARGET by renaming a new link over it.
kit_point_link() {
  local link=$1 target=$2
  ln -sfn "$target" "$link.restore"
  mv -T "$link.restore" "$link"
}

# The kit's answer, as one line for a message.
kit_answer() {
  printf '%s' "${kit_outcome:-(no answer)}"
  [ -z "$kit_names" ] || printf ' %s' "$(paste -sd ' ' <<<"$kit_names")"
}

# The renamer fixture, for the replace scene: the repointer renames the
# kit's directory through it, so that Wine refuses as Windows would when
# the kit holds it. Sets renamer, the repointer's arguments for it.
kit_start_renamer() {
  rm -f "$work/rename-in" "$work/rename-out"
  mkfifo "$work/rename-in" "$work/rename-out"
  [ -e "$c_e2e/Renamer.exe" ] || stage "$(artifact renamer)" Renamer.exe
  wine "$(windows_path Renamer.exe)" <"$work/rename-in" \
    >"$work/rename-out" 2>"$work/renamer.err" &
  kit_renamer_pid=$!
  background_pids+=($!)
  renamer=("$work/rename-in" "$work/rename-out" "$(kit_windows_temp).real")
}

# The renamer ends with its input, which the repointer held.
kit_stop_renamer() {
  local status=0
  exit_code_of "$kit_renamer_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the renamer ended with $status"
}

# kit_attack SCENE: the scene (start, read, cleanup, replace, huge; see
# tests/wine/repointer.cc) against one run of the kit, again until the
# attacker got its chance.
kit_attack() {
  local scene=$1 temp real system attempt attacker log verdict='' path left
  local failures=() renamer
  temp=$(dirname "$report")
  real=$temp.real
  system=$WINEPREFIX/drive_c/windows/temp
  mkdir -p "$system"
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  mv "$temp" "$real"
  ln -s "$real" "$temp"
  for attempt in 1 2 3 4 5; do
    attacker=$c_e2e/attacker-$attempt
    log=$work/repointer-$attempt.log
    mkdir -p "$attacker"
    rm -f "$c_e2e/attacker-ran.mark"
    renamer=()
    [ "$scene" != replace ] || kit_start_renamer
    kit_start_fixture Repointer "$(artifact repointer)" "$scene" \
      "$temp" "$attacker" "$(artifact stand_in)" "$log" "$system" \
      "${renamer[@]}"
    kit_check
    kit_stop_fixture Repointer
    [ "$scene" != replace ] || kit_stop_renamer
    kit_point_link "$temp" "$real"
    verdict=$(sed -n 's/^verdict\t//p' "$log" | head -n 1)
    case $verdict in
      chance | elsewhere) break ;;
      late:* | unseen:*) echo "$scene: attempt $attempt: $verdict" ;;
      *) fail "the repointer: ${verdict:-no verdict}: $(cat "$log")" ;;
    esac
    # Undone only for the next run: the case's prefix goes anyway.
    ! declare -F kit_finish >/dev/null || kit_finish
  done
  case $verdict in
    chance | elsewhere) ;;
    *) fail "the attacker never got its chance in 5 runs of $scene:" \
      "$verdict" ;;
  esac
  # A rename refused while the kit holds its directory was tried too.
  grep -q '^repointed\|^replaced\|^refused' "$log" ||
    fail "the attacker re-pointed nothing: $(cat "$log")"
  # Where the kit's step happened, for whoever reads the test's output.
  echo "$scene: $verdict, attempt $attempt;" \
    "$(grep '^seen\|^refused' "$log" | tr '\t\n' '  ')"
  case $kit_outcome in
    found) [ "$kit_names" = Holder.exe ] ||
      failures+=("the kit answered $(kit_answer), not Holder.exe alone") ;;
    unknown) ;;
    *) failures+=("the kit answered $(kit_answer) while Holder.exe ran") ;;
  esac
  [ ! -e "$c_e2e/attacker-ran.mark" ] ||
    failures+=("the attacker's program ran")
  while IFS= read -r path; do
    [ -e "$path" ] || failures+=("deleted the attacker's ${path#"$WINEPREFIX/"}")
  done < <(sed -n 's/^planted\t//p' "$log" | grep -v '\.new$' | sort -u)
  # The kit's own directories, wherever they ended up; the attacker's
  # replacement has the kit's name but is the attacker's.
  left=$(find "$real" "$system" -mindepth 1 -maxdepth 1 -name 'sp-*' \
    ! -path "$(sed -n 's/^replaced\t//p' "$log")" 2>/dev/null)
  [ -z "$left" ] || failures+=("left: $(paste -sd ' ' <<<"${left//"$WINEPREFIX/"/}")")
  [ ${#failures[@]} -eq 0 ] ||
    fail "$scene ($verdict, attempt $attempt): $(printf '%s; ' "${failures[@]}")"
}

# Re-pointed once the copy is written, before the kit starts it.
kit_scene_repointed_before_start() { kit_attack start; }
# Re-pointed once the tool wrote its report, before the kit reads it.
kit_scene_repointed_before_read() { kit_attack read; }
# Re-pointed once the kit opened the report to read it, before it cleans up.
kit_scene_repointed_before_cleanup() { kit_attack cleanup; }
# The fresh private directory renamed away (through Windows, which refuses
# while the kit holds it without sharing deletion) and the attacker's own
# put in its place, where the attacker swaps the tool's report for an
# empty one.
kit_scene_private_directory_replaced() { kit_attack replace; }
# Re-pointed before the read to a report that claims 64 GiB: the kit
# answers without reading it all.
kit_scene_report_of_gigabytes() { kit_attack huge; }

# The same attacks on an installer that is not elevated: its private
# directory lies in the user's own %TEMP%, in the attacker's reach at every
# step. The attacker gains no privilege there, but a kit whose later steps
# follow paths would still answer none, or delete what is not its own; one
# that holds its directory and goes through what it holds does not.
kit_scene_repointed_before_start_unelevated() {
  local kit_unelevated=1
  kit_attack start
}
kit_scene_repointed_before_read_unelevated() {
  local kit_unelevated=1
  kit_attack read
}
kit_scene_repointed_before_cleanup_unelevated() {
  local kit_unelevated=1
  kit_attack cleanup
}
kit_scene_private_directory_replaced_unelevated() {
  local kit_unelevated=1
  kit_attack replace
}
kit_scene_report_of_gigabytes_unelevated() {
  local kit_unelevated=1
  kit_attack huge
}

# The launcher that runs a command line with the unelevated token, staged.
kit_unelevated_launcher() {
  [ -e "$c_e2e/Unelevated.exe" ] || stage "$(artifact unelevated)" Unelevated.exe
  windows_path Unelevated.exe
}

# --- Attacks on the copy --------------------------------------------------------

# The user's %TEMP%, as Windows names it.
kit_windows_temp() {
  local relative=${report#"$WINEPREFIX/drive_c/"}
  relative=${relative%/*}
  printf 'C:\\%s' "${relative//\//\\}"
}

# A copy in a private directory, as the swapper logs it.
kit_copy_line='\\sp-[0-9a-fA-F]{32}\\[^\\]+\.exe'$'\t'

# A swapper replaces every program that appears below %TEMP% with the
# attacker's program as fast as it can, woken by each change. A kit holds
# its copy from the moment it is written, so a swap can land only before:
# it must then tell the copy is not the one it carries, and never start
# it. Each run gives the holder or unknown, never none, and the attacker's
# program never runs. Three runs in which the swapper got at the copy, for
# three different races, out of six at the most. Below the system's
# temporary directory, where a standard user could not reach it, the
# swapper only notes the copy, and may not even see it (a held directory
# cannot be listed there); the repointer, watching without re-pointing,
# tells that the copy was made there, and that counts as out of reach.
kit_scene_swapped_tool() {
  local run tried=0 log system left
  system=$WINEPREFIX/drive_c/windows/temp
  mkdir -p "$system"
  kit_prepare
  stage "$(artifact stand_in)" Fake.exe
  stage "$(artifact swapper)" Swapper.exe
  stage "$module_dll" m/Vellicor.dll
  start_holder Holder.exe m/Vellicor.dll
  for run in 1 2 3 4 5 6; do
    log=$c_e2e/swap-$run.log
    rm -f "$c_e2e/attacker-ran.mark"
    kit_start_fixture Swapper wine "$(windows_path Swapper.exe)" \
      "$(kit_windows_temp)" "$(windows_path Fake.exe)" \
      "$(windows_path "swap-$run.log")" 'C:\windows\temp'
    kit_start_fixture Watcher "$(artifact repointer)" watch \
      "$(dirname "$report")" "$c_e2e" "$(artifact stand_in)" \
      "$work/watch-$run.log" "$system"
    kit_check
    kit_stop_fixture Watcher
    kit_stop_fixture Swapper
    cp "$log" "$work/" 2>/dev/null || true
    case $kit_outcome in
      found) [ "$kit_names" = Holder.exe ] ||
        fail "run $run: the kit answered $(kit_answer)" ;;
      unknown) ;;
      *) fail "run $run: the kit answered $(kit_answer) while Holder.exe ran;" \
        "the swapper: $(cat "$log" 2>/dev/null)" ;;
    esac
    [ ! -e "$c_e2e/attacker-ran.mark" ] ||
      fail "run $run: the attacker's program ran"
    left=$(find "$(dirname "$report")" "$system" -mindepth 1 -maxdepth 1 \
      -name 'sp-*')
    [ -z "$left" ] || fail "run $run left ${left//"$WINEPREFIX/"/}"
    if grep -qE "$kit_copy_line" "$log" 2>/dev/null; then
      echo "run $run: the swapper got at the copy"
      tried=$((tried + 1))
    elif grep -qx 'verdict.elsewhere' "$work/watch-$run.log"; then
      echo "run $run: the copy was made out of the swapper's reach"
      tried=$((tried + 1))
    else
      echo "run $run: the swapper missed the copy"
    fi
    [ "$tried" -lt 3 ] || return 0
  done
  fail "the swapper got at the copy in $tried of 6 runs, not 3"
}

# --- Closing what was found ---------------------------------------------------
#
# The kit's example asked to close what it finds (kit_close: NSIS and Inno
# Setup take /CLOSE, the MSI package says SetupProcessesClose=yes), then
# checking again: its answer is the second check's. Under Wine, Restart
# Manager answers success and closes nothing, so every close here is the
# check's own: WM_CLOSE to the holders' windows and a bounded wait.

# kit_window_holder IMAGE --close|--refuse|--hang MODULE...: the window
# holder as C:\e2e\IMAGE, loading each staged C:\e2e\MODULE; its Unix
# process ID in kit_pid. Its window needs a display (start_display, which
# the scene asks for before anything of Wine's runs).
kit_window_holder() {
  local image=$1 mode=$2 module modules=()
  shift 2
  for module in "$@"; do modules+=("$(windows_path "$module")"); done
  [ -e "$c_e2e/$image" ] || stage "$(artifact window_holder)" "$image"
  start_fixture "$image" "$mode" "${modules[@]}"
  kit_pid=${holder_pids[-1]}
}

# kit_console_holder IMAGE MODULE...: the console holder, its ID in kit_pid.
kit_console_holder() {
  start_holder "$@"
  kit_pid=${holder_pids[-1]}
}

# kit_holders_known_by_name MODULE: the tests' module staged as
# C:\e2e\MODULE and held by three that a person knows apart each its own
# way: Refusing.exe by its window's title, Described.exe (no window) by its
# image's description, Console.exe by its image name alone.
kit_holders_known_by_name() {
  stage "$module_dll" "$1"
  kit_window_holder Refusing.exe --refuse "$1"
  stage "$(artifact described_holder)" Described.exe
  start_fixture Described.exe "$(windows_path "$1")"
  start_holder Console.exe "$1"
}

# kit_expect_running PID WHAT / kit_expect_closed PID WHAT: whether the
# fixture still runs once the kit is done (an ended one that its shell has
# not reaped yet counts as ended). The check saw a closed one's Windows
# process end; its Unix process may take a moment more to be gone, so that
# is waited for, 10 s at most.
kit_running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -n "$state" ] && [[ $state != Z* ]]
}
kit_expect_running() { kit_running "$1" || fail "$2 was closed"; }
kit_expect_closed() {
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    kit_running "$1" || return 0
    sleep 0.1
  done
  fail "$2 still runs"
}

# kit_expect_scheduled MODULE OLD-COPY PATH-TAIL: the module in use is as it
# was (OLD-COPY), and Windows is told to replace the file whose path ends in
# PATH-TAIL at the next restart.
kit_expect_scheduled() {
  local pending
  cmp -s "$1" "$2" || fail "the module in use was changed, not scheduled"
  pending=$(wine reg query \
    'HKLM\System\CurrentControlSet\Control\Session Manager' \
    /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' || true)
  grep -qiF "$3" <<<"$pending" ||
    fail "no replacement of Vellicor.dll is scheduled: $pending"
}

# kit_close_expect OUTCOME NAME...: as kit_expect, for a run asked to close.
kit_close_expect() {
  local kit_close=1
  kit_expect "$@"
}

# A program that closes when asked: closed, the second answer none, and the
# run goes on.
kit_scene_close_graceful() {
  local graceful
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  kit_close_expect none
  kit_expect_closed "$graceful" Graceful.exe
}

# One that will not close stays found, and runs on.
kit_scene_close_refusing() {
  local refusing
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Refusing.exe --refuse m/Vellicor.dll
  refusing=$kit_pid
  kit_close_expect found Refusing.exe
  kit_expect_running "$refusing" Refusing.exe
}

# A console program has no window to ask: left alone, found, never ended.
kit_scene_close_console() {
  local console
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_console_holder Console.exe m/Vellicor.dll
  console=$kit_pid
  kit_close_expect found Console.exe
  kit_expect_running "$console" Console.exe
}

# A hung window never answers: the wait is bounded, and it is found (the
# run's own time limit would fail the case if the kit waited for it).
kit_scene_close_hung() {
  local hung
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Hung.exe --hang m/Vellicor.dll
  hung=$kit_pid
  kit_close_expect found Hung.exe
  kit_expect_running "$hung" Hung.exe
}

# Graceful and refusing together: only the one that stays is named.
kit_scene_close_graceful_and_refusing() {
  local graceful refusing
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  kit_window_holder Refusing.exe --refuse m/Vellicor.dll
  refusing=$kit_pid
  kit_close_expect found Refusing.exe
  kit_expect_closed "$graceful" Graceful.exe
  kit_expect_running "$refusing" Refusing.exe
}

# No request, nothing closed.
kit_scene_close_not_asked() {
  local graceful
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder Graceful.exe --close m/Vellicor.dll
  graceful=$kit_pid
  kit_expect found Graceful.exe
  kit_expect_running "$graceful" Graceful.exe
}

# Explorer only Restart Manager closes (and restarts): the check's own way
# leaves a program of that name alone, though it would close.
kit_scene_close_explorer() {
  local explorer
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  kit_window_holder explorer.exe --close m/Vellicor.dll
  explorer=$kit_pid
  kit_close_expect found explorer.exe
  kit_expect_running "$explorer" explorer.exe
}

# Two processes of one image name, only one of which holds the module: the
# close goes to that process, not to the name.
kit_scene_close_one_of_two_of_a_name() {
  local holding other
  start_display
  kit_prepare
  stage "$module_dll" m/Vellicor.dll
  stage "$module_dll" other/Unrelated.dll
  kit_window_holder a/Twin.exe --close m/Vellicor.dll
  holding=$kit_pid
  kit_window_holder b/Twin.exe --close other/Unrelated.dll
  other=$kit_pid
  kit_close_expect none
  kit_expect_closed "$holding" "the Twin.exe that held the module"
  kit_expect_running "$other" "the Twin.exe that did not"
}

# --- Registration -------------------------------------------------------------

# Every scene a case of the kit's, case_<KIT>_<scene>, but those the driver
# names in KIT_CANNOT_SHOW, each for a reason it gives.
kit_register() {
  local scene
  for scene in $(declare -F | sed -n 's/^declare -f kit_scene_//p'); do
    [[ " ${KIT_CANNOT_SHOW[*]:-} " != *" $scene "* ]] || continue
    CASE_BUILD[${KIT}_$scene]=x64
    eval "case_${KIT}_$scene() { kit_scene_$scene; }"
  done
}
kit_register
