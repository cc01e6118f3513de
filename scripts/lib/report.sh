# The report's name and what a report means in words; sourced by
# scripts/lib.sh.
# shellcheck shell=bash

# The name the tool writes its report under, in its temporary-files directory.
# shellcheck disable=SC2034  # read by the scripts that source this
REPORT_NAME=OrvInstallerCollidingProcesses.txt

# describe_report REPORT [KEEP]: says in words what a report at REPORT
# means: it holds, in UTF-16LE, the image name of each process that has
# Vellicor.dll loaded, once each. Where there is no report, or one that is
# not plain UTF-16LE lines, nothing can be told, and it returns 1. REPORT is
# a run's own, gone once the run ends, so it is never named: with KEEP, a
# copy of the report is kept at that path and named; without, none is.
describe_report() {
  local report=$1 keep=${2:-} names count
  # A copy of an earlier run is no copy of this one's.
  [ -z "$keep" ] || rm -f "$keep"
  if [ ! -f "$report" ] || [ -L "$report" ]; then
    echo "could not tell: the tool wrote no report"
    return 1
  fi
  if [ -n "$keep" ]; then
    mkdir -p "$(dirname "$keep")"
    cp "$report" "$keep"
    echo "report: $(stat -c %s "$report") bytes, kept as $keep"
  else
    echo "report: $(stat -c %s "$report") bytes"
  fi
  if ! names=$(iconv -f UTF-16LE -t UTF-8 "$report" 2>/dev/null) ||
    { [ -s "$report" ] && [ "$(tail -c 2 "$report" | od -An -tx1 | tr -d ' ')" != 0a00 ]; }; then
    echo "could not tell: the report is not a list of UTF-16LE lines"
    return 1
  fi
  if [ -z "$names" ]; then
    echo "no running process holds Vellicor.dll" \
      "(of the processes this user may inspect)"
    return 0
  fi
  count=$(printf '%s\n' "$names" | wc -l)
  if [ "$count" -eq 1 ]; then
    echo "Vellicor.dll is loaded by a running program" \
      "(one line per program name, however many processes run it):"
  else
    echo "Vellicor.dll is loaded by $count running programs" \
      "(one line per program name, however many processes run it):"
  fi
  printf '%s\n' "$names" | sed 's/^/  /'
}
