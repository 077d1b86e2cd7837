#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, starts a Firebird server on loopback
# and runs every test (the database layer's both embedded and over TCP).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

# A password for this run only; the server listens on loopback.
export NORVIKMP_TEST_FBPASSWORD="t$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
# The tests' own server, on a free port; ended by its process id when the tests end.
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  FBSERVIDOR=$($SUDO bash scripts/firebird-server.sh "$NORVIKMP_TEST_FBPASSWORD")
  read -r FBPORT FBROOT <<< "$FBSERVIDOR"
  trap '$SUDO kill "$(cat "$FBROOT/pid")" 2>/dev/null || true; sleep 1; $SUDO rm -rf "$FBROOT"' EXIT
  export NORVIKMP_TEST_FBSERVER="localhost/$FBPORT"
fi

cd build
ctest --output-on-failure -j2 --timeout 900
