#!/usr/bin/env bash
# A private MariaDB inside the checkout, for the demo and for the tests.
#
#   db.sh start          initialise (first time) and start the server
#   db.sh stop           stop it
#   db.sh schema         create the three databases and their tables
#   db.sh reset          drop the three databases and create them anew, empty
#   db.sh grants USER    create the program's user with exactly its rights;
#                        prints the password (kept in DIR/USER.password, mode 600)
#   db.sh ini FILE       grant the program's user `pricel` and write a
#                        pricel.ini for it on this server (mode 600)
#   db.sh demo [CALLS [SEED [VARIED]]]  fill the databases with demo data
#                        (VARIED 1: many distinct dialled numbers, as a busy network)
#   db.sh sql            a root client on the server
#   db.sh socket         the server's socket; db.sh admin: the account to use on it
#
# Environment: PRICEL_DB_DIR (default .run/demo-db), PRICEL_DB_PORT (default 33061).
#
# No account goes without a password: the administrator (root, or the user
# who runs this script) gets in through the socket only, identified by the
# system (unix_socket); over TCP only the program's user, with its password.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="${PRICEL_DB_DIR:-$ROOT/.run/demo-db}"
PORT="${PRICEL_DB_PORT:-33061}"
SOCK="$DIR/mysqld.sock"
if [ ${#SOCK} -gt 100 ]; then # unix socket paths are short
  SOCK="/tmp/pricel-$(printf '%s' "$DIR" | md5sum | cut -c1-12).sock"
fi

# The system user who runs this is the server's administrator through the socket.
ADMIN="$(id -un)"

client() { mariadb --no-defaults --socket="$SOCK" -u"$ADMIN" "$@"; }

# Answers while the server runs, even when the account is refused.
running() { mariadb-admin --no-defaults --socket="$SOCK" -u"$ADMIN" ping >/dev/null 2>&1; }

# Accounts of the install (root over TCP, anonymous users) go; a data
# directory made by an older version of this script (root without a
# password) is brought to the same state through its passwordless root.
secure() {
  local host
  host="$(hostname | tr '[:upper:]' '[:lower:]')"
  local sql="DROP USER IF EXISTS 'root'@'127.0.0.1', 'root'@'::1', ''@'localhost';"
  [ "$host" = localhost ] || sql="$sql DROP USER IF EXISTS 'root'@'$host', ''@'$host';"
  if [ "$ADMIN" != root ]; then
    sql="CREATE USER IF NOT EXISTS '$ADMIN'@'localhost' IDENTIFIED VIA unix_socket;
GRANT ALL PRIVILEGES ON *.* TO '$ADMIN'@'localhost' WITH GRANT OPTION; $sql"
  fi
  sql="$sql ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket; FLUSH PRIVILEGES;"
  if ! client -e 'SELECT 1' >/dev/null 2>&1; then
    mariadb --no-defaults --socket="$SOCK" -uroot -e "$sql" 2>/dev/null \
      || { echo "cannot log in to the private MariaDB as $ADMIN through $SOCK" >&2; exit 1; }
  fi
  client -e "$sql"
}

start() {
  mkdir -p "$DIR"
  local userOpt=()
  [ "$(id -u)" -eq 0 ] && userOpt=(--user=root)
  if [ ! -d "$DIR/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$DIR/data" "${userOpt[@]}" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$ADMIN" \
      --skip-test-db >"$DIR/install.log" 2>&1 \
      || { cat "$DIR/install.log"; exit 1; }
  fi
  if running; then secure; return 0; fi
  mariadbd --no-defaults --datadir="$DIR/data" "${userOpt[@]}" \
    --socket="$SOCK" --port="$PORT" --bind-address=127.0.0.1 --pid-file="$DIR/mysqld.pid" \
    --log-error="$DIR/error.log" --skip-name-resolve --local-infile=1 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=512M --innodb-log-file-size=256M \
    --innodb-flush-log-at-trx-commit=2 --skip-log-bin >/dev/null 2>&1 &
  for _ in $(seq 1 120); do
    if running; then
      secure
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
    mariadb-admin --no-defaults --socket="$SOCK" -u"$ADMIN" shutdown
  fi
}

schema() {
  for f in tivar tivar_tarif tivar_archive; do
    client <"$ROOT/db/$f.sql"
  done
  # Tables of an older schema get the indexes the statements need.
  client <"$ROOT/db/indexes.sql"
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
  local calls="${1:-200000}" seed="${2:-1}" varied="${3:-0}"
  local gen="$ROOT/build/pricel-demogen"
  [ -x "$gen" ] || { echo "build first: $gen is missing" >&2; exit 1; }
  local out="$DIR/demo-data"
  mkdir -p "$out"
  "$gen" --out "$out" --calls "$calls" --seed "$seed" --varied "$varied"
  client --local-infile=1 <"$out/load.sql"
  rm -f "$out"/*.tsv
}

ini() {
  local file="$1" password
  password="$(grants pricel)"
  (umask 077; cat >"$file" <<INI
[DataBase]
host=127.0.0.1
port=$PORT
username=pricel
password=$password
dbname=tivar_tarif
db_country_name=tivar

[Application]
debug=0
fontSize=8
dialerini=

[base]
country=64
zone=141
INI
  )
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  schema) schema ;;
  reset) reset ;;
  grants) grants "${2:?user name}" ;;
  ini) ini "${2:?file}" ;;
  demo) shift; demo "$@" ;;
  sql) shift; client "$@" ;;
  socket) echo "$SOCK" ;;
  admin) echo "$ADMIN" ;;
  *) sed -n '2,19p' "$0" >&2; exit 2 ;;
esac
