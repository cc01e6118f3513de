#!/usr/bin/env bash
# What run.sh, run-wine.sh and demo.sh say about a report: only a plain file
# of whole UTF-16LE lines gives an answer; anything else is "could not tell".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
utf16() { printf '%b' "$1" | iconv -f UTF-8 -t UTF-16LE; }

# name|how the report is made|exit status|words the answer must hold
cases=(
  "missing|:|1|could not tell: the tool wrote no report"
  "symbolic link|utf16 'a.exe\n' >target; ln -s target report|1|could not tell"
  "a directory|mkdir report|1|could not tell"
  "last line unended|utf16 'a.exe' >report|1|could not tell: the report is not"
  "odd byte count|utf16 'a.exe\n' >report; printf x >>report|1|could not tell"
  "empty|: >report|0|no running process holds Vellicor.dll"
  "one name|utf16 'a.exe\n' >report|0|loaded by a running program"
  "two names|utf16 'a.exe\nb.exe\n' >report|0|loaded by 2 running programs"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name make expected words <<<"$entry"
  dir=$work/${name// /-}
  mkdir -p "$dir"
  (cd "$dir" && eval "$make")
  # Once without a copy, which must name no path (the run's own directory
  # is gone when the run ends), and once keeping one, which must be named
  # and hold the report's bytes; an earlier run's copy never stays.
  mkdir -p "$work/kept"
  for keep in "" "$work/kept/${name// /-}.txt"; do
    [ -z "$keep" ] || echo "an earlier run's copy" >"$keep"
    status=0
    said=$(describe_report "$dir/report" "$keep") || status=$?
    if [ "$status" != "$expected" ] || [[ $said != *"$words"* ]]; then
      echo "$name: exit $status, said: $said" >&2
      failures=$((failures + 1))
    fi
    if [[ $said == *"$work"* && ( -z $keep || $said != *"kept as $keep"* ) ]]; then
      echo "$name: names a path it should not: $said" >&2
      failures=$((failures + 1))
    fi
    if [ -n "$keep" ] && [ "$status" = 0 ] && ! cmp -s "$dir/report" "$keep"; then
      echo "$name: the kept copy is not the report" >&2
      failures=$((failures + 1))
    fi
    if [ -n "$keep" ] && [ ! -f "$dir/report" ] && [ -e "$keep" ]; then
      echo "$name: a copy stays where the tool wrote no report" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ]
