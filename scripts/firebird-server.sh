#!/usr/bin/env bash
# Starts a Firebird server of the tests' own on loopback, on a free port, with
# its own configuration, security database and lock folder, so that it
# neither touches nor stops a server the machine already runs (a company's own
# may be there). Sets its SYSDBA password through its security database.
# Usage: scripts/firebird-server.sh PASSWORD
# Prints "PORT ROOT": the port it listens on and its folder, whose file "pid"
# holds the server's process id (stop it with: kill "$(cat ROOT/pid)").
set -euo pipefail
PASSWORD="${1:?password}"
FBLIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
SECDB=/var/lib/firebird/3.0/system/security3.fdb
FBBIN=/usr/sbin/firebird

# A port nothing listens on.
PORT=""
for p in $(shuf -i 30500-39999 -n 200); do
  if ! (exec 3<>/dev/tcp/127.0.0.1/"$p") 2>/dev/null; then PORT=$p; break; fi
done
[ -n "$PORT" ] || { echo "No free port for the Firebird server." >&2; exit 1; }

ROOT=$(mktemp -d /tmp/norvikmp-fbserver.XXXXXX)
for f in firebird.msg intl plugins UDF lib; do ln -s "$FBLIB/$f" "$ROOT/$f"; done
cp /etc/firebird/3.0/plugins.conf "$ROOT/plugins.conf"
cp "$SECDB" "$ROOT/security3.fdb"
mkdir "$ROOT/lock"
cat > "$ROOT/firebird.conf" <<CONF
RemoteServicePort = $PORT
RemoteBindAddress = 127.0.0.1
IpcName = norvikmp_$PORT
UdfAccess = None
SecurityDatabase = $ROOT/security3.fdb
CONF
cat > "$ROOT/databases.conf" <<CONF
security.db = $ROOT/security3.fdb
{
	RemoteAccess = false
}
CONF

# The security database is opened embedded, as its owner would.
printf "CREATE OR ALTER USER SYSDBA PASSWORD '%s' USING PLUGIN Srp;\nCOMMIT;\n" "$PASSWORD" \
  | FIREBIRD="$ROOT" FIREBIRD_LOCK="$ROOT/lock" isql-fb -q -user SYSDBA "$ROOT/security3.fdb" >/dev/null

FIREBIRD="$ROOT" FIREBIRD_LOCK="$ROOT/lock" nohup "$FBBIN" >"$ROOT/server.log" 2>&1 &
echo $! > "$ROOT/pid"
for _ in $(seq 1 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/"$PORT") 2>/dev/null; then
    echo "$PORT $ROOT"
    exit 0
  fi
  sleep 0.2
done
kill "$(cat "$ROOT/pid")" 2>/dev/null || true
echo "Firebird server did not start; see $ROOT/server.log" >&2
exit 1
