#!/usr/bin/env bash
# Runs a test's command with its output going to a file, then prints it.
#
# Wine's server and services inherit the output of the program that started
# them and may outlive it, and ctest waits for every holder of a test's
# output to let go, even after it has killed the test for its time: one
# Wine process left running would hold the whole run. Through a file, the
# test ends when its command does.
set -u
log=$(mktemp "${TMPDIR:-/tmp}/setup-processes-test.XXXXXX") || exit 1
status=0
"$@" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
rm -f "$log"
exit "$status"
