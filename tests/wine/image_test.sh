#!/usr/bin/env bash
# Checks the built setup-processes.exe itself: machine, subsystem, resources
# and the DLLs it needs.
#
#   image_test.sh OBJDUMP OBJCOPY EXE i386|x86-64
set -euo pipefail

objdump=$1 objcopy=$2 exe=$3 machine=$4
source "$(dirname "${BASH_SOURCE[0]}")/pe_checks.sh" "$objdump" "$exe" "$machine"
has_line() { grep -qE "$1" <<<"$headers"; }

case $machine in
  i386) magic='010b\s+\(PE32\)' ;;
  x86-64) magic='020b\s+\(PE32\+\)' ;;
esac
check "optional header is not $magic" has_line "^Magic\s+$magic"
check "is not a console program" has_line '^Subsystem\s+00000003\s+\(Windows CUI\)'

# Windows' own DLLs only: a MinGW runtime DLL would not be on the machine.
allowed='^(kernel32|ntdll|msvcrt)\.dll$'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
check "imports nothing" test -n "$imports"
for dll in $imports; do
  check "imports $dll" grep -qiE "$allowed" <<<"$dll"
done

# One resource, the manifest: type 24 (RT_MANIFEST), id 1, one language.
entries=$(sed -n '/^The .rsrc Resource Directory section:/,/Resources start/p' \
  <<<"$headers" | grep -oE '^[0-9a-f]+ +Entry: (ID|Name)[^,]*' |
  sed -E 's/^[0-9a-f]+//' || true)
expected_prefix=$'   Entry: ID: 0x000018\n     Entry: ID: 0x000001\n       Entry: ID: '
check "resources are not the manifest alone: $(tr '\n' '|' <<<"$entries")" \
  test "$(wc -l <<<"$entries")" -eq 3 -a "${entries#"$expected_prefix"}" != "$entries"

resources=$(mktemp)
trap 'rm -f "$resources"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$exe" "$resources"
check 'manifest does not ask for asInvoker' \
  grep -qa 'requestedExecutionLevel level="asInvoker" uiAccess="false"' "$resources"

checks_passed
