#!/usr/bin/env bash
# Installs whatever the tests need and runs every test stage in order.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
for stage in scripts/stages/*.sh; do
  echo "=== ${stage##*/}"
  source "$stage"
done
echo "=== every stage passed"
