# The Inno Setup kit's cases, which live with the kit.
# shellcheck shell=bash source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../../installer/inno/tests/wine_cases.sh"
