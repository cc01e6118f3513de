#!/usr/bin/env bash
# Tests of scripts/release.sh on this checkout's commit: two clones at other
# paths, released at other times, give the same bytes; a release signed with a
# throwaway key verifies, a program changed after signing does not, and the
# signed programs report under Wine as the unsigned ones do.
#
#   release_test.sh --template DIR --fixtures32 DIR --fixtures64 DIR
#                   --iscc ISCC.EXE
#
# The template is a 64-bit Wine prefix (make_template of scripts/lib.sh); the
# fixture directories are build/win32/tests/wine and build/win64/tests/wine;
# ISCC.EXE is Inno Setup's compiler, for the pages' commands.
set -euo pipefail

cd "$(dirname "$0")/../.."
source scripts/lib.sh
checkout=$(pwd -P)
runner=$checkout/tests/wine/run_case.sh
tool_cases=$checkout/tests/wine/tool_cases.sh
template='' fixtures32='' fixtures64='' iscc=''
while [ $# -gt 0 ]; do
  case $1 in
    --template) template=$(realpath "$2") ;;
    --fixtures32) fixtures32=$(realpath "$2") ;;
    --fixtures64) fixtures64=$(realpath "$2") ;;
    --iscc) iscc=$(realpath "$2") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$template" ] || [ -z "$fixtures32" ] || [ -z "$fixtures64" ] ||
  [ -z "$iscc" ]; then
  echo "usage: release_test.sh --template DIR --fixtures32 DIR" \
    "--fixtures64 DIR --iscc ISCC.EXE" >&2
  exit 2
fi

failures=0
fail() {
  echo "release test: $*" >&2
  failures=$((failures + 1))
}
# Says what a part of the test showed, when it failed nowhere.
failures_before=0 parts=0
passed() {
  if [ "$failures" -eq "$failures_before" ]; then
    echo "$* ($SECONDS s)"
    parts=$((parts + 1))
  fi
  failures_before=$failures
}

work=$(mktemp -d "$checkout/build/release-test.XXXXXX")
# Releases that run side by side, each in a session of its own: those not yet
# waited for are ended with the test, however it ends.
running_releases=()
trap 'end_process_groups "${running_releases[@]}"; rm -rf "$work"' EXIT
commit=$(git rev-parse HEAD)
commit_time=$(git log -1 --format=%ct "$commit")

# A clone of this commit at PATH, made under the umask given.
clone_at() {
  local path=$1 mask=$2
  mkdir -p "$(dirname "$path")"
  (umask "$mask" && git clone -q --no-local "$checkout" "$path" &&
    git -C "$path" checkout -q --detach "$commit")
}

# start_release CLONE LOG [VARIABLE=VALUE...]: starts one run of the release
# command in the clone, with a clean environment but for the variables given;
# finish_release waits for the one started last and gives its exit code.
start_release() {
  local clone=$1 log=$2
  shift 2
  setsid env -u SOURCE_DATE_EPOCH -u SETUP_PROCESSES_SIGN_PKCS12 \
    -u SETUP_PROCESSES_SIGN_PASSWORD_FILE "$@" \
    bash "$clone/scripts/release.sh" >"$log" 2>&1 &
  running_releases+=("$!")
}
finish_release() {
  local status=0
  wait "${running_releases[-1]}" || status=$?
  unset 'running_releases[-1]'
  return "$status"
}
# release CLONE LOG [VARIABLE=VALUE...]: the same, waited for.
release() { start_release "$@" && finish_release; }

# Unpacks a zip and prints "NAME DOS-TIME MODE EXTRA-BYTES" for each entry,
# in the zip's order.
unpack() {
  python3 - "$1" "$2" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for entry in archive.infolist():
        print(entry.filename,
              "%04d-%02d-%02dT%02d:%02d:%02d" % entry.date_time,
              "%o" % (entry.external_attr >> 16), len(entry.extra))
    archive.extractall(sys.argv[2])
EOF
}

# The time a zip entry holds for an epoch: UTC, in two-second steps.
dos_time() { date -u -d "@$(($1 / 2 * 2))" +%Y-%m-%dT%H:%M:%S; }

objdump32=i686-w64-mingw32-objdump objcopy32=i686-w64-mingw32-objcopy
# The NSIS plug-ins, which carry both builds of the tool.
nsis_plugin32=nsis/Plugins/x86-unicode/CollidingProcesses.dll
nsis_plugin64=nsis/Plugins/amd64-unicode/CollidingProcesses.dll
# The Inno Setup kit's DLL, which does the same for Setup, a 32-bit program.
inno_dll=inno/setup-processes-inno.dll
objdump64=x86_64-w64-mingw32-objdump objcopy64=x86_64-w64-mingw32-objcopy

# Checks an unpacked release: the programs, the sums, the entries and times.
check_release() {
  local dir=$1 listing=$2 epoch=$3 name stamp names
  shift 3
  for name in README.txt SHA256SUMS x86/setup-processes.exe \
    x64/setup-processes.exe "$nsis_plugin32" "$nsis_plugin64" "$inno_dll"; do
    [ -f "$dir/$name" ] || fail "$dir: no $name"
  done
  # The licence and the notices ship as the commit has them, byte for byte.
  for name in LICENSE THIRD-PARTY-NOTICES.txt; do
    git show "$commit:$name" | cmp -s - "$dir/$name" ||
      fail "$dir: $name is missing or not the commit's"
  done
  (cd "$dir" && sha256sum --quiet --strict -c SHA256SUMS) ||
    fail "$dir: SHA256SUMS does not match"
  # Every entry but the sums is summed, and nothing else is.
  names=$(cut -d' ' -f1 "$listing" | grep -vx SHA256SUMS)
  [ "$names" = "$(sed 's/^[0-9a-f]*  //' "$dir/SHA256SUMS")" ] ||
    fail "$dir: SHA256SUMS does not list the zip's files in order"
  names=$(cut -d' ' -f1 "$listing")
  [ "$names" = "$(LC_ALL=C sort <<<"$names")" ] ||
    fail "$dir: entries are not in the byte order of their names"
  while read -r name stamp mode extra; do
    [ "$stamp" = "$(dos_time "$epoch")" ] ||
      fail "$dir: $name has the time $stamp, not $(dos_time "$epoch")"
    [ "$mode $extra" = "100644 0" ] ||
      fail "$dir: $name has the mode $mode and $extra bytes of extra fields"
  done <"$listing"
  check_program_image "$objdump32" "$objcopy32" \
    "$dir/x86/setup-processes.exe" "$(pe_machine_of x86)" ||
    fail "$dir: x86 image check"
  check_program_image "$objdump64" "$objcopy64" \
    "$dir/x64/setup-processes.exe" "$(pe_machine_of x64)" ||
    fail "$dir: x64 image check"
  for name in "$dir"/x86/*; do
    check_clean_image "$objdump32" "$name" "$@" ||
      fail "$dir: ${name#"$dir/"} is not clean"
  done
  for name in "$dir"/x64/* "$dir/$nsis_plugin64"; do
    check_clean_image "$objdump64" "$name" "$@" ||
      fail "$dir: ${name#"$dir/"} is not clean"
  done
  for name in "$nsis_plugin32" "$inno_dll"; do
    check_clean_image "$objdump32" "$dir/$name" "$@" ||
      fail "$dir: $name is not clean"
  done
}

# The certificate table, entry 4 of the data directory, as "RVA SIZE".
certificate_table() {
  "$1" -p "$2" | sed -nE 's/^Entry 4 ([0-9a-f]+) ([0-9a-f]+) .*/\1 \2/p'
}

# --- Two checkouts, two times -------------------------------------------------

# Paths of other lengths and depths, one with a space, under umasks that give
# the checked-out files other modes; the second release runs after the first,
# in another time zone and locale.
first=$work/a/setup-processes
second="$work/elsewhere/a longer path/setup-processes"
clone_at "$first" 022
clone_at "$second" 077

# The two run side by side, the second begun two seconds after the first, so
# that their clocks still differ: the stage waits for them, not for each.
start_release "$first" "$work/first.log"
sleep 2
start_release "$second" "$work/second.log" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
finish_release || {
  cat "$work/second.log"
  fail "the release in $second failed"
}
finish_release || {
  cat "$work/first.log"
  fail "the release in $first failed"
}
[ "$failures" -eq 0 ] || exit 1
echo "release: $(tail -n 1 "$work/first.log")"

zip_name=$(cd "$first/dist" && echo setup-processes-*-windows.zip)
version=$(cat "$first/build/release-win32/release/version")
[ "$zip_name" = "setup-processes-$version-windows.zip" ] ||
  fail "the zip is $zip_name, for version $version"
grep -q '^unsigned: ' "$work/first.log" ||
  fail "an unsigned release does not say so"

for name in "dist/$zip_name" build/release-stage/x86/setup-processes.exe \
  build/release-stage/x64/setup-processes.exe; do
  cmp -s "$first/$name" "$second/$name" ||
    fail "$name differs between the two checkouts: $(cmp "$first/$name" \
      "$second/$name" 2>&1 | head -n 1)"
done

unpack "$first/dist/$zip_name" "$work/unsigned" >"$work/unsigned.list"
check_release "$work/unsigned" "$work/unsigned.list" "$commit_time" \
  "$first" "$second" "$checkout" "$HOME"
for arch in x86 x64; do
  objdump=$objdump32
  [ $arch = x86 ] || objdump=$objdump64
  table=$(certificate_table "$objdump" \
    "$work/unsigned/$arch/setup-processes.exe")
  [[ $table =~ ^0+\ 0+$ ]] ||
    fail "the unsigned $arch program has a certificate table: $table"
done
passed "reproducible: $zip_name and both programs alike from two checkouts"

# --- What the images weigh ----------------------------------------------------

# An installer carries the tool or a kit DLL, and NSIS authors choose NSIS
# for small installers: each program at most 64 KiB, each DLL at most
# 256 KiB, and the NSIS kit adds at most 64 KiB to an installer compressed
# with solid LZMA. The release's log names each size, as the zip holds it.
readonly PROGRAM_LIMIT=65536 DLL_LIMIT=262144 NSIS_GROWTH_LIMIT=65536
largest_program=0 largest_dll=0
while IFS= read -r -d '' image; do
  name=${image#"$work/unsigned/"}
  bytes=$(stat -c %s "$image")
  limit=$DLL_LIMIT
  if [[ $name == *.exe ]]; then
    limit=$PROGRAM_LIMIT
    [ "$bytes" -le "$largest_program" ] || largest_program=$bytes
  else
    [ "$bytes" -le "$largest_dll" ] || largest_dll=$bytes
  fi
  [ "$bytes" -le "$limit" ] ||
    fail "$name is $bytes bytes, more than its limit of $limit"
  grep -qxF "size: $name $bytes bytes ($((bytes / 1024)) KiB)" \
    "$work/first.log" || fail "the release's log does not give $name's size"
done < <(find "$work/unsigned" -type f \( -name '*.exe' -o -name '*.dll' \) \
  -print0)
if [ "$largest_program" -eq 0 ] || [ "$largest_dll" -eq 0 ]; then
  fail "the zip holds no program or no DLL to weigh"
fi
# The zip's own include and plug-ins, as an author takes them.
if bash "$checkout/bench/nsis_growth.sh" --plugins "$work/unsigned/nsis/Plugins" \
  --include "$work/unsigned/nsis" --max "$NSIS_GROWTH_LIMIT" \
  >"$work/growth.log" 2>&1; then
  growth=$(grep -o 'grows by [0-9]* bytes' "$work/growth.log" |
    grep -o '[0-9]*' | sort -n | tail -n 1)
else
  cat "$work/growth.log"
  fail "the NSIS kit makes an installer grow by more than $NSIS_GROWTH_LIMIT bytes"
fi
passed "sizes: programs at most $largest_program bytes (limit $PROGRAM_LIMIT)," \
  "DLLs at most $largest_dll (limit $DLL_LIMIT); NSIS grows by at most" \
  "${growth:-?} bytes (limit $NSIS_GROWTH_LIMIT)"
[ -z "${growth:-}" ] || stage_note "largest program $largest_program bytes," \
  "largest DLL $largest_dll, NSIS installer +$growth"

# --- The pages' commands ------------------------------------------------------

# Each command of a kit page, as the zip's page has it, from the zip's top.
if bash "$checkout/tests/release/page_commands.sh" "$work/unsigned" \
  "$template" "$iscc" "$work/made" >"$work/pages.log" 2>&1; then
  passed "pages: $(tail -n 1 "$work/pages.log")"
else
  cat "$work/pages.log"
  fail "a kit page's command does not run as written from the zip's top"
fi

# --- What the zip's texts name ------------------------------------------------

# The includes and pages tell installer authors where to look; a path that
# is the source tree's and not the zip's sends them nowhere. docs/release.md
# says what the zip holds, and is held to the zip.
# What the pages' commands made counts as there.
touch "$work/made"
python3 "$checkout/tests/release/zip_contents.py" "$work/unsigned" "$first" \
  "$work/made" ||
  fail "the zip's texts and docs/release.md do not match the zip"
passed "contents: what the shipped texts name and docs/release.md lists"


# --- Signing setups that must be refused --------------------------------------

keys=$work/keys
(
  umask 077
  mkdir -p "$keys"
  head -c 32 /dev/urandom | base64 >"$keys/password"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes \
    -keyout "$keys/key.pem" -out "$keys/certificate.pem" \
    -subj "/CN=setup-processes throwaway test signer" \
    -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/certificate.pem" \
    -name "throwaway signer" -out "$keys/signer.p12" \
    -passout "file:$keys/password"
  cp "$keys/signer.p12" "$first/signer.p12"
  cp "$keys/signer.p12" "$keys/shared.p12"
  cp "$keys/password" "$keys/shared-password"
  chmod g+r "$keys/shared.p12"
  chmod o+r "$keys/shared-password"
)
password=$(cat "$keys/password")

# Each setup, the key and password files it gives (none where empty), and
# what the release must say before it builds anything.
refusals=(
  "only the key|needs both|$keys/signer.p12|"
  "only the password|needs both||$keys/password"
  "a key that is not there|cannot read|$keys/missing.p12|$keys/password"
  "a key in the checkout|outside the checkout|$first/signer.p12|$keys/password"
  "a key its group may read|others than its owner|$keys/shared.p12|$keys/password"
  "a password others may read|others than its owner|$keys/signer.p12|$keys/shared-password"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r what says key password_file <<<"$refusal"
  settings=()
  [ -z "$key" ] || settings+=("SETUP_PROCESSES_SIGN_PKCS12=$key")
  [ -z "$password_file" ] ||
    settings+=("SETUP_PROCESSES_SIGN_PASSWORD_FILE=$password_file")
  rm -rf "$first/dist" "$first/build"
  # An earlier zip of the same name, which a refused run must not leave.
  mkdir -p "$first/dist"
  echo "an earlier release" >"$first/dist/$zip_name"
  if release "$first" "$work/refused.log" "${settings[@]}"; then
    fail "$what: the release went ahead"
  fi
  grep -q "$says" "$work/refused.log" ||
    fail "$what: the release did not say \"$says\": $(cat "$work/refused.log")"
  [ -z "$(ls -A "$first/dist")" ] ||
    fail "$what: the release left $(ls "$first/dist")"
done
passed "refused: ${#refusals[@]} incomplete or unsafe signing setups"

# --- A signed release ---------------------------------------------------------

# Another release time, odd so that the zip's two-second steps show. Both
# checkouts sign: the signature carries that time, not the clock's, so one key
# gives one signed release too.
signing_time=$((commit_time + 86400 + 1))
signing=(SOURCE_DATE_EPOCH="$signing_time"
  SETUP_PROCESSES_SIGN_PKCS12="$keys/signer.p12"
  SETUP_PROCESSES_SIGN_PASSWORD_FILE="$keys/password")
start_release "$first" "$first.signed.log" "${signing[@]}"
start_release "$second" "$second.signed.log" "${signing[@]}"
for clone in "$second" "$first"; do
  finish_release || {
    cat "$clone.signed.log"
    fail "the signed release in $clone failed"
  }
done
[ "$failures" -eq 0 ] || exit 1
cmp -s "$first/dist/$zip_name" "$second/dist/$zip_name" ||
  fail "the signed release differs between the two checkouts"
for arch in x86 x64; do
  for clone in "$first" "$second"; do
    grep -qx "signed: $arch/setup-processes.exe" "$clone.signed.log" ||
      fail "$clone's log does not say that $arch/setup-processes.exe was signed"
  done
done
# The password is in none of what the releases leave.
if grep -rqF "$password" "$first.signed.log" "$second.signed.log" \
  "$first/dist" "$first/build" "$second/dist" "$second/build"; then
  fail "the password shows in the log or the release"
fi

unpack "$second/dist/$zip_name" "$work/signed" >"$work/signed.list"
check_release "$work/signed" "$work/signed.list" "$signing_time" \
  "$second" "$first" "$checkout" "$keys"

for arch in x86 x64; do
  program=$work/signed/$arch/setup-processes.exe
  verify_log=$work/verify-$arch.log
  if ! osslsigncode verify -in "$program" -CAfile "$keys/certificate.pem" \
    >"$verify_log" 2>&1; then
    fail "the signed $arch program does not verify: $(cat "$verify_log")"
  fi
  grep -q 'Message digest algorithm *: SHA256' "$verify_log" ||
    fail "the $arch signature is not SHA-256"
  stamp=$(LC_ALL=C date -u -d "@$signing_time" '+%b %e %H:%M:%S %Y')
  grep -q "Signing time: $stamp" "$verify_log" ||
    fail "the $arch signature does not carry the release's time, $stamp"
  cmp -s "$program" "$work/unsigned/$arch/setup-processes.exe" &&
    fail "the signed $arch program is the unsigned one"

  # One byte of code changed after signing.
  objdump=$objdump32
  [ $arch = x86 ] || objdump=$objdump64
  read -r text_size text_offset < <("$objdump" -h "$program" |
    awk '$2 == ".text" { print $3, $6 }')
  cp "$program" "$work/changed.exe"
  python3 - "$work/changed.exe" $((16#$text_offset + 16#$text_size / 2)) <<'EOF'
import sys
with open(sys.argv[1], "r+b") as program:
    program.seek(int(sys.argv[2]))
    byte = program.read(1)[0]
    program.seek(int(sys.argv[2]))
    program.write(bytes([byte ^ 0xFF]))
EOF
  if osslsigncode verify -in "$work/changed.exe" \
    -CAfile "$keys/certificate.pem" >"$work/changed.log" 2>&1; then
    fail "the $arch program changed after signing still verifies"
  fi
done
passed "signed: both programs verify against the throwaway certificate;" \
  "a changed one does not"

# --- Signed and unsigned under Wine -------------------------------------------

# The driver's cases compare the report byte for byte with what they expect,
# so passing the same case is writing the same report. The mixed-bitness case
# runs both programs, against a 32-bit and a 64-bit holder.
for kind in unsigned signed; do
  bash "$runner" "$tool_cases" mixed_bitness --template "$template" --work "$work/wine" \
    --tool "$work/$kind/x64/setup-processes.exe" \
    --holder "$fixtures64/e2e_holder.exe" \
    --module "$fixtures64/e2e_module.dll" \
    --locker "$fixtures64/e2e_report_locker.exe" \
    --tool32 "$work/$kind/x86/setup-processes.exe" \
    --holder32 "$fixtures32/e2e_holder.exe" \
    --module32 "$fixtures32/e2e_module.dll" ||
    fail "the $kind programs under Wine"
done

passed "under Wine: signed and unsigned programs write the same reports"

# --- The installer kits' files ------------------------------------------------

# Files of the kits that this commit may not have yet, and one beside them
# that no installer takes; the release picks by name, so it takes the first
# ones, as they are, and leaves the last.
kits=(
  "installer/nsis/release-test.nsh nsis/release-test.nsh"
  "installer/nsis/example.nsi nsis/example.nsi"
  "installer/msi/release-test.wxi msi/release-test.wxi"
  "installer/msi/example.wxs msi/example.wxs"
  "installer/inno/release-test.iss inno/release-test.iss"
  "installer/inno/example.iss inno/example.iss"
  "installer/nsis/release-test.txt -"
)
for kit in "${kits[@]}"; do
  read -r source _ <<<"$kit"
  mkdir -p "$(dirname "$first/$source")"
  [ -f "$first/$source" ] || echo "; $source" >"$first/$source"
done
release "$first" "$work/kits.log" || {
  cat "$work/kits.log"
  fail "the release with the kits' files failed"
}
unpack "$first/dist/$zip_name" "$work/kits" >"$work/kits.list"
check_release "$work/kits" "$work/kits.list" "$commit_time" "$first"
for kit in "${kits[@]}"; do
  read -r source entry <<<"$kit"
  if [ "$entry" = - ]; then
    if grep -q "${source##*/}" "$work/kits.list"; then
      fail "the release took $source"
    fi
  else
    cmp -s "$first/$source" "$work/kits/$entry" ||
      fail "the release does not hold $source as $entry"
  fi
done
passed "kits: the release takes the installer kits' files that are there"

[ "$failures" -eq 0 ] || exit 1
stage_note "release test: $parts parts passed"
