#!/usr/bin/env bash
# Installs whatever the tests need and runs every test stage in order.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
# Any failing command ends the run; so reaching the end means all passed.
stages=0
for stage in scripts/stages/*.sh; do
  echo "=== ${stage##*/}"
  source "$stage"
  stages=$((stages + 1))
done
echo "stages: $stages passed, 0 failed"
