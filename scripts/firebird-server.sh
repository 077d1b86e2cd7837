#!/usr/bin/env bash
# Starts a Firebird server on loopback for the tests that go over TCP and sets
# its SYSDBA password (through the security database, without prompts).
# Usage: scripts/firebird-server.sh PASSWORD   (prints nothing on success)
set -euo pipefail
PASSWORD="${1:?password}"
SECDB=/var/lib/firebird/3.0/system/security3.fdb
FBBIN=/usr/sbin/firebird

# A running server holds the security database: it must be gone, not just
# asked to go, before the database is opened here.
if pgrep -x firebird >/dev/null 2>&1; then
  pkill -x fbguard 2>/dev/null || true
  pkill -x firebird 2>/dev/null || true
  for _ in $(seq 1 100); do
    pgrep -x firebird >/dev/null 2>&1 || break
    sleep 0.1
  done
  # A server still waiting on its attachments is a test server: it is ended.
  pkill -9 -x firebird 2>/dev/null || true
  for _ in $(seq 1 50); do
    pgrep -x firebird >/dev/null 2>&1 || break
    sleep 0.1
  done
  if pgrep -x firebird >/dev/null 2>&1; then
    echo "The running Firebird server did not stop." >&2
    exit 1
  fi
fi

# The security database is opened embedded, as its owner would.
LOCKDIR=$(mktemp -d)
printf "CREATE OR ALTER USER SYSDBA PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" "$PASSWORD" \
  | FIREBIRD_LOCK="$LOCKDIR" isql-fb -q -user SYSDBA "$SECDB" >/dev/null
rm -rf "$LOCKDIR"
chown firebird:firebird "$SECDB" 2>/dev/null || true

# Listen on loopback only.
if ! grep -q '^RemoteBindAddress' /etc/firebird/3.0/firebird.conf; then
  echo 'RemoteBindAddress = 127.0.0.1' >> /etc/firebird/3.0/firebird.conf
fi

nohup "$FBBIN" >/tmp/norvikmp-firebird-server.log 2>&1 &
for _ in $(seq 1 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then exit 0; fi
  sleep 0.2
done
echo "Firebird server did not start; see /tmp/norvikmp-firebird-server.log" >&2
exit 1
