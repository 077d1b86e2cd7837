#!/usr/bin/env bash
# Sets up, builds, creates the demo installation in demo/ when absent, starts
# the stand-in services for it and opens the desktop program on it. The
# services stop when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
DEMO="$PWD/demo"
if [ ! -f "$DEMO/norvikmp.ini" ]; then
  build/src/norvikmp-cli criar-demo "$DEMO"
fi

build/sandbox/norvikmp-sandbox --pasta "$DEMO" > "$DEMO/sandbox.log" 2>&1 &
SANDBOX_PID=$!
trap 'kill "$SANDBOX_PID" 2>/dev/null || true; wait "$SANDBOX_PID" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "Sandbox pronto." "$DEMO/sandbox.log" 2>/dev/null && break
  if ! kill -0 "$SANDBOX_PID" 2>/dev/null; then
    echo "Os serviços de demonstração não iniciaram; veja $DEMO/sandbox.log" >&2
    exit 1
  fi
  sleep 0.1
done

build/src/norvikmp --pasta "$DEMO" "$@"
