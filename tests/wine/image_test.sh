#!/usr/bin/env bash
# Checks the built setup-processes.exe itself: machine, subsystem, resources
# and the DLLs it needs (the checks live in the scripts' library, which the
# release uses too).
#
#   image_test.sh OBJDUMP OBJCOPY EXE i386|x86-64
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
check_program_image "$@"
