#!/usr/bin/env bash
# Installs what is missing, builds, starts a fresh private MariaDB for the
# tests (its own directory and port), runs every test, stops the server.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
# Warnings are errors in the tested build.
PRICEL_WERROR=ON "$ROOT/scripts/build.sh"

export PRICEL_DB_DIR="$ROOT/.run/test-db"
export PRICEL_DB_PORT="${PRICEL_TEST_DB_PORT:-33071}"
DB="$ROOT/scripts/db.sh"
"$DB" stop 2>/dev/null || true
rm -rf "$PRICEL_DB_DIR"
"$DB" start
trap '"$DB" stop || true' EXIT
"$DB" schema

# A three-node cluster beside it, for the tests of what a cluster does.
# PRICEL_TEST_GALERA=0 leaves it out (its tests then skip).
if [ "${PRICEL_TEST_GALERA:-1}" != 0 ]; then
  export PRICEL_GALERA_DIR="$ROOT/.run/galera-test"
  export PRICEL_GALERA_PORT="${PRICEL_TEST_GALERA_PORT:-33101}"
  GALERA="$ROOT/scripts/galera.sh"
  "$GALERA" clean 2>/dev/null || true
  trap '"$DB" stop || true; "$GALERA" stop || true' EXIT
  "$GALERA" start
  "$GALERA" schema
  export PRICEL_TEST_GALERA_PORT="$PRICEL_GALERA_PORT"
  export PRICEL_TEST_GALERA_USER=pricel_test
  PRICEL_TEST_GALERA_PASSWORD="$("$GALERA" grants pricel_test)"
  export PRICEL_TEST_GALERA_PASSWORD
  for n in 1 2 3; do
    export "PRICEL_TEST_GALERA_SOCKET$n=$("$GALERA" socket "$n")"
  done
  PRICEL_TEST_GALERA_ROOT_USER="$("$GALERA" admin)"
  export PRICEL_TEST_GALERA_ROOT_USER
  export PRICEL_TEST_REQUIRE_GALERA=1
fi

export PRICEL_TEST_HOST=127.0.0.1
export PRICEL_TEST_PORT="$PRICEL_DB_PORT"
export PRICEL_TEST_USER=pricel_test
PRICEL_TEST_PASSWORD="$("$DB" grants pricel_test)"
export PRICEL_TEST_PASSWORD
PRICEL_TEST_ROOT_SOCKET="$("$DB" socket)"
export PRICEL_TEST_ROOT_SOCKET
# The administrator gets in through the socket only, as the system user running this.
PRICEL_TEST_ROOT_USER="$("$DB" admin)"
export PRICEL_TEST_ROOT_USER
export PRICEL_TEST_REQUIRE_DB=1

cd "$ROOT/build"
ctest --output-on-failure "$@"
