#!/usr/bin/env bash
# Installs Inno Setup's compiler for the kit's cases: the npm package that
# ships it, at one version, into build/innosetup (never globally).
#
#   install_inno_setup.sh [DIR]    DIR: build/innosetup by default
set -euo pipefail
cd "$(dirname "$0")/../../.."
source scripts/lib.sh

readonly version=6.4.1
dir=${1:-build/innosetup}
installed=$dir/node_modules/innosetup/package.json
if [ -f "$installed" ] &&
  grep -q "\"version\": \"$version\"" "$installed" &&
  [ -f "$dir/node_modules/innosetup/bin/ISCC.exe" ]; then
  exit 0
fi
# Debian's npm conflicts with a Node.js from elsewhere, which brings its own.
command -v npm >/dev/null || ensure_packages npm
mkdir -p "$dir"
# The package's own scripts are not needed: the compiler is in its files.
npm install --prefix "$dir" --no-save --no-audit --no-fund --ignore-scripts \
  "innosetup@$version"
[ -f "$dir/node_modules/innosetup/bin/ISCC.exe" ] ||
  { echo "innosetup $version brought no ISCC.exe" >&2; exit 1; }
