#!/usr/bin/env bash
# Sets up, builds, creates the demo installation in demo/ when absent and
# opens the desktop program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
DEMO="$PWD/demo"
if [ ! -f "$DEMO/norvikmp.ini" ]; then
  build/src/norvikmp-cli criar-demo "$DEMO"
fi
exec build/src/norvikmp --pasta "$DEMO" "$@"
