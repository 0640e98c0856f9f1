#!/usr/bin/env bash
# The benchmark suite: each job of the program against a reference on a
# private MariaDB server of its own, filled with demo data of the given size.
#
#   scripts/bench.sh [--quick] [CALLS]      (CALLS default 5 000 000)
#
# Prints a table (median times, ratios, peak memory) and writes
# bench/RESULTS.md. --quick: fewer runs and smaller files. Environment:
# PRICEL_BENCH_PORT (default 33092), PRICEL_BENCH_DIR (default .run/bench-db).
# Not part of the tests; the server is left running for another round
# (`PRICEL_DB_DIR=.run/bench-db scripts/db.sh stop` stops it).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
calls="${1:-5000000}"
[[ "$calls" =~ ^[0-9]+$ ]] || { echo "usage: $0 [--quick] [CALLS]" >&2; exit 2; }

"$ROOT/scripts/deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$ROOT/build" -j2 --target pricel-cli pricel-demogen pricel-bench-sql pricel-bench-calls \
  pricel-bench-export pricel-bench-xlsxref pricel-bench-dbf >/dev/null

export PRICEL_DB_DIR="${PRICEL_BENCH_DIR:-$ROOT/.run/bench-db}"
export PRICEL_DB_PORT="${PRICEL_BENCH_PORT:-33092}"
DB="$ROOT/scripts/db.sh"
"$DB" start
# Filled again only when the size, the schemas or the generator changed.
stamp="$calls $(cat "$ROOT"/db/*.sql "$ROOT/db/demogen.cpp" | sha1sum | cut -c1-40)"
if [ "$(cat "$PRICEL_DB_DIR/bench-loaded" 2>/dev/null)" != "$stamp" ]; then
  echo "filling the benchmark databases with $calls calls..."
  rm -f "$PRICEL_DB_DIR/bench-loaded"
  "$DB" reset
  "$DB" demo "$calls" 42
  echo "$stamp" >"$PRICEL_DB_DIR/bench-loaded"
fi
ini="$PRICEL_DB_DIR/pricel.ini"
"$DB" ini "$ini"
password="$(cat "$PRICEL_DB_DIR/pricel.password")"
# Every figure from a warm server: one untimed pass over the call records.
"$DB" sql -e 'SELECT COUNT(*), SUM(duration) FROM tivar.connection' >/dev/null

cd "$PRICEL_DB_DIR" # the tool's Log.txt stays here
BENCH_QUICK="$quick" BENCH_CALLS="$calls" BENCH_INI="$ini" BENCH_PORT="$PRICEL_DB_PORT" \
  BENCH_SOCKET="$("$DB" socket)" BENCH_ADMIN="$("$DB" admin)" BENCH_PASSWORD="$password" \
  python3 "$ROOT/bench/run.py"
