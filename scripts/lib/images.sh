# What the checks of a built Windows image share; sourced, never run.
#
# Sets `headers` (objdump -p of IMAGE) and `format` (the objdump format name of
# MACHINE), and checks the format; `check` counts what fails, and
# `checks_passed` is the checking script's last word.
#   source pe_checks.sh OBJDUMP IMAGE i386|x86-64

pe_objdump=$1 pe_image=$2 pe_machine=$3
failures=0
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "$(basename "$pe_image"): $what" >&2
    failures=$((failures + 1))
  fi
}
checks_passed() { [ "$failures" -eq 0 ]; }

headers=$("$pe_objdump" -p "$pe_image")
case $pe_machine in
  i386) format=pei-i386 ;;
  x86-64) format=pei-x86-64 ;;
  *) echo "unknown machine $pe_machine" >&2; exit 2 ;;
esac
check "is not $format" grep -q "file format $format\$" \
  <<<"$("$pe_objdump" -f "$pe_image")"
