# Checks of built Windows images (PE files) with MinGW-w64's objdump;
# sourced by scripts/lib.sh. A check script calls pe_begin, then `check` for
# each property, and ends with checks_passed.
# shellcheck shell=bash

# The machine objdump names for a release's directory name (x86, x64).
pe_machine_of() {
  case $1 in
    x86) echo i386 ;;
    x64) echo x86-64 ;;
    *) echo "unknown architecture $1" >&2; return 2 ;;
  esac
}

# pe_begin OBJDUMP IMAGE i386|x86-64: sets `headers` (objdump -p of IMAGE)
# and checks that IMAGE is of that machine's format.
pe_begin() {
  pe_objdump=$1 pe_image=$2
  local machine=$3 format
  failures=0
  case $machine in
    i386) format=pei-i386 ;;
    x86-64) format=pei-x86-64 ;;
    *) echo "unknown machine $machine" >&2; return 2 ;;
  esac
  headers=$("$pe_objdump" -p "$pe_image")
  check "is not $format" grep -q "file format $format\$" \
    <<<"$("$pe_objdump" -f "$pe_image")"
}

# check WHAT COMMAND...: counts a failure, naming the image, where COMMAND
# fails.
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "$(basename "$pe_image"): $what" >&2
    failures=$((failures + 1))
  fi
}
checks_passed() { [ "$failures" -eq 0 ]; }

has_header_line() { grep -qE "$1" <<<"$headers"; }

# check_program_image OBJDUMP OBJCOPY EXE i386|x86-64: the tool's own image:
# machine, subsystem, its one resource, the DLLs it needs.
check_program_image() (
  local objcopy=$2 exe=$3 machine=$4 magic allowed imports dll entries
  pe_begin "$1" "$exe" "$machine" || return
  case $machine in
    i386) magic='010b\s+\(PE32\)' ;;
    x86-64) magic='020b\s+\(PE32\+\)' ;;
  esac
  check "optional header is not $magic" has_header_line "^Magic\s+$magic"
  check "is not a console program" \
    has_header_line '^Subsystem\s+00000003\s+\(Windows CUI\)'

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
  local expected_prefix=$'   Entry: ID: 0x000018\n     Entry: ID: 0x000001\n       Entry: ID: '
  check "resources are not the manifest alone: $(tr '\n' '|' <<<"$entries")" \
    test "$(wc -l <<<"$entries")" -eq 3 -a "${entries#"$expected_prefix"}" != "$entries"

  local resources
  resources=$(mktemp)
  trap 'rm -f "$resources"' EXIT
  "$objcopy" -O binary --only-section=.rsrc "$exe" "$resources"
  check 'manifest does not ask for asInvoker' \
    grep -qa 'requestedExecutionLevel level="asInvoker" uiAccess="false"' \
    "$resources"
  checks_passed
)

# check_clean_image OBJDUMP PROGRAM [PATH...]: a released program carries
# nothing of the machine or the moment it was built on: no debug sections,
# no symbol table, no link time, and none of the given paths, in narrow or
# UTF-16 form.
check_clean_image() (
  local objdump=$1 program=$2 sections debug pe stamp symbols_at symbols path
  local found
  shift 2
  pe_image=$program failures=0
  sections=$("$objdump" -h "$program" |
    sed -nE 's/^ +[0-9]+ +([^ ]+) .*/\1/p')
  check "objdump lists no sections" test -n "$sections"
  debug=$(grep -E '^(\.z?debug|\.stab)' <<<"$sections" || true)
  check "has debug sections: $(tr '\n' ' ' <<<"$debug")" test -z "$debug"

  # The COFF file header follows "PE\0\0" at the offset stored at 0x3c:
  # machine (2 bytes), sections (2), time stamp (4), symbol table pointer
  # (4), symbol count (4).
  u32_at() { od -An -tu4 -j "$1" -N 4 "$program" | tr -d ' '; }
  pe=$(u32_at 60)
  check "no PE signature at $pe" \
    test "$(od -An -c -j "$pe" -N 2 "$program" | tr -d ' ')" = PE
  stamp=$(u32_at $((pe + 8)))
  check "carries the link time $stamp" test "$stamp" = 0
  symbols_at=$(u32_at $((pe + 12))) symbols=$(u32_at $((pe + 16)))
  check "has a symbol table of $symbols entries at $symbols_at" \
    test "$symbols_at $symbols" = "0 0"

  for path in "$@"; do
    found=$(/usr/bin/python3 - "$program" "$path" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
path = sys.argv[2]
forms = {"narrow": path.encode(), "UTF-16": path.encode("utf-16-le")}
print(" ".join(name for name, form in forms.items() if form in data))
PYTHON
    )
    check "holds the path $path ($found)" test -z "$found"
  done
  checks_passed
)
