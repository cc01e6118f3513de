#!/usr/bin/env bash
# Debian's shellcheck over every shell script of the checkout, sourced files
# included; any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
yield_cores
ensure_packages "${LINT_PACKAGES[@]}"

# Every tracked or new file that is not ignored: *.sh, and any other whose
# first line asks for a shell.
scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case $file in
    *.sh) scripts+=("$file") ;;
    *) head -n 1 "$file" | grep -qE '^#!.*\b(ba|da)?sh\b' && scripts+=("$file") ;;
  esac
done < <(git ls-files -z --cached --others --exclude-standard)
[ ${#scripts[@]} -gt 0 ] || { echo "no shell scripts found" >&2; exit 1; }
# Its settings are the checkout's .shellcheckrc, which a plain run reads too.
/usr/bin/shellcheck "${scripts[@]}"
stage_note "shellcheck: ${#scripts[@]} scripts, no finding"
