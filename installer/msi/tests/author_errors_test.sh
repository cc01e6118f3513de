#!/usr/bin/env bash
# The author's mistakes the kit turns into clear build errors: a
# custom-action DLL of the other bitness, and the include given twice.
#
#   author_errors_test.sh CMAKE WIXL MSI_DIR DLL32 DLL64 WORK_DIR
set -euo pipefail

cmake=$1 wixl=$2 msi_dir=$3 dll32=$4 dll64=$5 work=$6
failures=0
rm -rf "$work"
mkdir -p "$work"
printf 'not a DLL' >"$work/text.dll"

# check ARCH DLL EXPECTED_STATUS MESSAGE: the bitness check's verdict.
check() {
  local arch=$1 dll=$2 expected=$3 message=$4 status=0 output
  output=$("$cmake" -D "DLL=$dll" -D "ARCH=$arch" \
    -P "$msi_dir/check_action_machine.cmake" 2>&1) || status=$?
  # CMake wraps its message; the words are matched across the breaks.
  if [ "$status" -ne "$expected" ] ||
    ! tr -s ' \n' '  ' <<<"$output" | grep -q "$message"; then
    echo "$arch package, $(basename "$(dirname "$dll")")/$(basename "$dll"):" \
      "status $status, expected $expected with [$message]: $output" >&2
    failures=$((failures + 1))
  fi
}
# Each bitness takes its own DLL and refuses the other's, naming both.
check x86 "$dll32" 0 ''
check x64 "$dll64" 0 ''
check x86 "$dll64" 1 'is x64, but the package is x86'
check x64 "$dll32" 1 'is x86, but the package is x64'
check x64 "$work/text.dll" 1 'is not a Windows DLL'

# The include given twice stops wixl with the include's own words, not a
# failed query deep inside it.
cat >"$work/twice.wxs" <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Twice" Language="1033" Version="1.0.0"
           Manufacturer="Example" UpgradeCode="0F4B8F3C-2D3E-4A5B-9C6D-7E8F9A0B1C2D">
    <Package InstallerVersion="200" Compressed="yes"/>
    <?include setup-processes.wxi ?>
    <?include setup-processes.wxi ?>
  </Product>
</Wix>
WXS
status=0
output=$(cd "$work" && "$wixl" -I "$msi_dir" -D SetupProcessesTool32=text.dll \
  -D SetupProcessesTool64=text.dll -D SetupProcessesAction=text.dll \
  -o twice.msi twice.wxs 2>&1) || status=$?
if [ "$status" -eq 0 ] || ! grep -q 'setup-processes.wxi is included twice' <<<"$output"; then
  echo "included twice: status $status: $output" >&2
  failures=$((failures + 1))
fi

rm -rf "$work"
[ "$failures" -eq 0 ]
