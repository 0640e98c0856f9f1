#!/usr/bin/env bash
# Installs what is missing, builds, starts the private MariaDB with the demo
# databases (filled once), writes build/pricel.ini for it unless one is there,
# and runs the program. The server keeps running afterwards for pricel-cli;
# `scripts/db.sh stop` stops it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"

export PRICEL_DB_DIR="$ROOT/.run/demo-db"
export PRICEL_DB_PORT="${PRICEL_DB_PORT:-33061}"
DB="$ROOT/scripts/db.sh"
"$DB" start
# Filled once; again when the schemas or the generator changed.
stamp="$(cat "$ROOT"/db/*.sql "$ROOT/db/demogen.cpp" | sha1sum | cut -c1-40)"
if [ "$(cat "$PRICEL_DB_DIR/demo-loaded" 2>/dev/null)" != "$stamp" ]; then
  echo "filling the demo databases..."
  "$DB" reset
  "$DB" demo "${PRICEL_DEMO_CALLS:-200000}" "${PRICEL_DEMO_SEED:-1}"
  echo "$stamp" >"$PRICEL_DB_DIR/demo-loaded"
fi
ini="$ROOT/build/pricel.ini"
if [ -e "$ini" ]; then
  "$DB" grants pricel >/dev/null
else
  "$DB" ini "$ini"
  echo "wrote $ini for the demo databases"
fi

cd "$ROOT"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running under Xvfb"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$ROOT/build/pricel"
fi
exec "$ROOT/build/pricel"
