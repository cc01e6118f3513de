# The native program, run once under valgrind's memcheck: any memory error,
# any block still allocated at exit (the stand-in frees what it holds once the
# scan has closed it) and an exit code other than 0 fail the stage.
# The native stage before this one built it, dynamically linked so that
# memcheck sees every allocation.
memcheck_program=build/native/setup-processes-dynamic
ensure_packages "${MEMCHECK_PACKAGES[@]}"
memcheck_log=build/native/memcheck.log
# A subshell, so that the trap removing the temporary directory stays local.
(
  temp=$(mktemp -d)
  trap 'rm -rf "$temp"' EXIT
  status=0
  TMPDIR=$temp valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=all \
    --log-file="$memcheck_log" "$memcheck_program" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$memcheck_log"
    echo "memcheck failed (exit $status)"
    exit 1
  fi
  echo "memcheck: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$memcheck_log"), report of" \
    "$(stat -c %s "$temp/OrvInstallerCollidingProcesses.txt" 2>/dev/null || echo no) bytes"
)
