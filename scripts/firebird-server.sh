#!/usr/bin/env bash
# Starts a Firebird server on loopback for the tests that go over TCP and sets
# its SYSDBA password (through the security database, without prompts).
# Usage: scripts/firebird-server.sh PASSWORD   (prints nothing on success)
set -euo pipefail
PASSWORD="${1:?password}"
SECDB=/var/lib/firebird/3.0/system/security3.fdb
FBBIN=/usr/sbin/firebird

if pgrep -x firebird >/dev/null 2>&1; then
  pkill -x fbguard 2>/dev/null || true
  pkill -x firebird 2>/dev/null || true
  sleep 1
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
