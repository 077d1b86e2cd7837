#!/usr/bin/env bash
# Builds and runs every benchmark of bench/ (arguments go to each of them).
# Each prints its figures as ratios against floors measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
for b in build/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
