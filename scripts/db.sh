#!/usr/bin/env bash
# A private MariaDB inside the checkout, for the demo and for the tests.
#
#   db.sh start          initialise (first time) and start the server
#   db.sh stop           stop it
#   db.sh schema         create the three databases and their tables
#   db.sh reset          drop the three databases and create them anew, empty
#   db.sh grants USER    create the program's user with exactly its rights;
#                        prints the password (kept in DIR/USER.password, mode 600)
#   db.sh demo [CALLS [SEED]]  fill the databases with demo data
#   db.sh sql            a root client on the server
#
# Environment: PRICEL_DB_DIR (default .run/demo-db), PRICEL_DB_PORT (default 33061).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="${PRICEL_DB_DIR:-$ROOT/.run/demo-db}"
PORT="${PRICEL_DB_PORT:-33061}"
SOCK="$DIR/mysqld.sock"
if [ ${#SOCK} -gt 100 ]; then # unix socket paths are short
  SOCK="/tmp/pricel-$(printf '%s' "$DIR" | md5sum | cut -c1-12).sock"
fi

client() { mariadb --no-defaults --socket="$SOCK" -uroot "$@"; }

running() { mariadb-admin --no-defaults --socket="$SOCK" -uroot ping >/dev/null 2>&1; }

start() {
  mkdir -p "$DIR"
  local userOpt=()
  [ "$(id -u)" -eq 0 ] && userOpt=(--user=root)
  if [ ! -d "$DIR/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$DIR/data" "${userOpt[@]}" \
      --auth-root-authentication-method=normal --skip-test-db >"$DIR/install.log" 2>&1 \
      || { cat "$DIR/install.log"; exit 1; }
  fi
  if running; then return 0; fi
  mariadbd --no-defaults --datadir="$DIR/data" "${userOpt[@]}" \
    --socket="$SOCK" --port="$PORT" --bind-address=127.0.0.1 --pid-file="$DIR/mysqld.pid" \
    --log-error="$DIR/error.log" --skip-name-resolve --local-infile=1 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=512M --innodb-log-file-size=256M \
    --innodb-flush-log-at-trx-commit=2 --skip-log-bin >/dev/null 2>&1 &
  for _ in $(seq 1 120); do
    if running; then
      client -e "DROP USER IF EXISTS ''@'localhost'; DROP USER IF EXISTS ''@'$(hostname)';" 2>/dev/null || true
      return 0
    fi
    sleep 0.5
  done
  echo "the private MariaDB did not start; see $DIR/error.log" >&2
  tail -n 20 "$DIR/error.log" >&2 || true
  exit 1
}

stop() {
  if running; then
    mariadb-admin --no-defaults --socket="$SOCK" -uroot shutdown
  fi
}

schema() {
  for f in tivar tivar_tarif tivar_archive; do
    client <"$ROOT/db/$f.sql"
  done
}

reset() {
  client -e 'DROP DATABASE IF EXISTS `tivar`; DROP DATABASE IF EXISTS `tivar_tarif`; DROP DATABASE IF EXISTS `tivar_archive`;'
  schema
}

grants() {
  local user="$1"
  [[ "$user" =~ ^[A-Za-z0-9_]+$ ]] || { echo "bad user name: $user" >&2; exit 2; }
  local file="$DIR/$user.password"
  if [ ! -s "$file" ]; then
    (umask 077; head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$file")
  fi
  local password
  password="$(cat "$file")"
  sed -e "s/@USER@/$user/g" -e "s/@PASSWORD@/$password/g" "$ROOT/db/grants.sql.in" | client
  printf '%s\n' "$password"
}

demo() {
  local calls="${1:-200000}" seed="${2:-1}"
  local gen="$ROOT/build/pricel-demogen"
  [ -x "$gen" ] || { echo "build first: $gen is missing" >&2; exit 1; }
  local out="$DIR/demo-data"
  mkdir -p "$out"
  "$gen" --out "$out" --calls "$calls" --seed "$seed"
  client --local-infile=1 <"$out/load.sql"
  rm -f "$out"/*.tsv
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  schema) schema ;;
  reset) reset ;;
  grants) grants "${2:?user name}" ;;
  demo) shift; demo "$@" ;;
  sql) shift; client "$@" ;;
  socket) echo "$SOCK" ;;
  *) sed -n '2,14p' "$0" >&2; exit 2 ;;
esac
