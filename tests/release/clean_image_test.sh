#!/usr/bin/env bash
# Checks that a released program carries nothing of the machine or the moment
# it was built on: no debug sections, no symbol table, no link time, and none
# of the given paths, in narrow or UTF-16 form.
#
#   clean_image_test.sh OBJDUMP PROGRAM [PATH...]
set -euo pipefail

objdump=$1 program=$2
shift 2
failures=0
complain() {
  echo "$(basename "$program"): $*" >&2
  failures=$((failures + 1))
}

sections=$("$objdump" -h "$program" |
  sed -nE 's/^ +[0-9]+ +([^ ]+) .*/\1/p')
[ -n "$sections" ] || complain "objdump lists no sections"
debug=$(grep -E '^(\.z?debug|\.stab)' <<<"$sections" || true)
[ -z "$debug" ] || complain "has debug sections: $(tr '\n' ' ' <<<"$debug")"

# The COFF file header follows "PE\0\0" at the offset stored at 0x3c:
# machine (2 bytes), sections (2), time stamp (4), symbol table pointer (4),
# symbol count (4).
u32_at() { od -An -tu4 -j "$1" -N 4 "$program" | tr -d ' '; }
pe=$(u32_at 60)
[ "$(od -An -c -j "$pe" -N 2 "$program" | tr -d ' ')" = PE ] ||
  complain "no PE signature at $pe"
stamp=$(u32_at $((pe + 8)))
[ "$stamp" = 0 ] || complain "carries the link time $stamp"
symbols_at=$(u32_at $((pe + 12))) symbols=$(u32_at $((pe + 16)))
[ "$symbols_at" = 0 ] && [ "$symbols" = 0 ] ||
  complain "has a symbol table of $symbols entries at $symbols_at"

for path in "$@"; do
  found=$(python3 - "$program" "$path" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
path = sys.argv[2]
forms = {"narrow": path.encode(), "UTF-16": path.encode("utf-16-le")}
print(" ".join(name for name, form in forms.items() if form in data))
EOF
  )
  [ -z "$found" ] || complain "holds the path $path ($found)"
done

[ "$failures" -eq 0 ]
