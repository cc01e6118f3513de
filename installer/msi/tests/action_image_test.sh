#!/usr/bin/env bash
# Checks the built setup-processes-msi.dll: machine, that it is a DLL, the
# DLLs it needs and the undecorated exports the CustomAction rows name.
#
#   action_image_test.sh OBJDUMP DLL i386|x86-64
set -euo pipefail

objdump=$1 dll=$2 machine=$3
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib.sh"
pe_begin "$objdump" "$dll" "$machine"
# shellcheck disable=SC2154  # pe_begin sets headers
# IMAGE_FILE_DLL is 0x2000 of the file header's characteristics.
characteristics=$(sed -n 's/^Characteristics\s\+0x\([0-9a-f]*\)$/\1/p' \
  <<<"$headers" | head -n 1)
check "is not a DLL" test $((0x${characteristics:-0} & 0x2000)) -ne 0

# Windows' own DLLs and msi.dll only: the package carries nothing else.
allowed='^(kernel32|advapi32|ntdll|msvcrt|msi)\.dll$'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
check "does not import msi.dll" grep -qix 'msi.dll' <<<"$imports"
for name in $imports; do
  check "imports $name" grep -qiE "$allowed" <<<"$name"
done

# Exactly the three, without the stdcall decoration (@4) of 32-bit names.
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^\s*\[\s*[0-9]*\] //p' | LC_ALL=C sort | tr '\n' ' ')
expected='CheckCollidingProcesses CheckCollidingProcessesAfterValidate '
expected+='CheckCollidingProcessesInUi '
check "exports [$exports], not [$expected]" test "$exports" = "$expected"

checks_passed
