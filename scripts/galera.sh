#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on loopback, for the tests
# that must see what a cluster does (certification aborts, lagging nodes,
# row locks that hold on one node only).
#
#   galera.sh start            initialise and start the three nodes
#   galera.sh stop             stop them (and anything left of them)
#   galera.sh clean            stop them and remove their folder
#   galera.sh schema           create the three databases on the cluster
#   galera.sh grants USER      the program's user with exactly its rights;
#                              prints the password
#   galera.sh sql N [ARGS]     a root client on node N (1..3)
#   galera.sh socket N         node N's socket; galera.sh admin: the account
#   galera.sh port N           node N's SQL port
#
# Environment: PRICEL_GALERA_DIR (default .run/galera), PRICEL_GALERA_PORT
# (default 33101): node N listens for SQL on PORT+N-1, for Galera on
# PORT+10+N-1, for incremental transfer on PORT+20+N-1 and for the rsync
# state transfer on PORT+30+N-1.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="${PRICEL_GALERA_DIR:-$ROOT/.run/galera}"
BASE="${PRICEL_GALERA_PORT:-33101}"
PROVIDER="${PRICEL_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}"
ADMIN="$(id -un)"
SERVER_USER="${PRICEL_GALERA_SERVER_USER:-mysql}"

# Run as root, the nodes run as SERVER_USER, who must reach the folder: a
# checkout under /root is closed to it, so the nodes live under /tmp then
# (the same place for every call of this script with the same DIR).
if [ "$(id -u)" -eq 0 ]; then
  parent="$DIR"
  while [ ! -d "$parent" ]; do parent="$(dirname "$parent")"; done
  if ! runuser -u "$SERVER_USER" -- test -x "$parent" 2>/dev/null; then
    DIR="/tmp/pricel-galera-$(printf '%s' "$DIR" | md5sum | cut -c1-12)"
  fi
fi

nodeDir() { echo "$DIR/node$1"; }
sqlPort() { echo $((BASE + $1 - 1)); }
gcommPort() { echo $((BASE + 10 + $1 - 1)); }
istPort() { echo $((BASE + 20 + $1 - 1)); }
sstPort() { echo $((BASE + 30 + $1 - 1)); }
sock() {
  local s
  s="$(nodeDir "$1")/mysqld.sock"
  if [ ${#s} -gt 100 ]; then # unix socket paths are short
    s="/tmp/pricel-g$1-$(printf '%s' "$DIR" | md5sum | cut -c1-12).sock"
  fi
  echo "$s"
}

client() {
  local n="$1"
  shift
  mariadb --no-defaults --socket="$(sock "$n")" -u"$ADMIN" "$@"
}
running() { mariadb-admin --no-defaults --socket="$(sock "$1")" -u"$ADMIN" ping >/dev/null 2>&1; }

# Synced and part of a primary component of three.
synced() {
  local state size
  state="$(client "$1" -N -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)" || return 1
  size="$(client "$1" -N -e "SHOW STATUS LIKE 'wsrep_cluster_size'" 2>/dev/null | cut -f2)" || return 1
  [ "$state" = Synced ] && [ "$size" = "$2" ]
}

startNode() {
  local n="$1" bootstrap="$2" dir
  dir="$(nodeDir "$n")"
  # A folder of its own for the server's temporary files: names in a shared
  # /tmp are made of the process id and the session's id, which servers in
  # other process namespaces may share.
  mkdir -p "$dir" "$dir/tmp"
  # Run as root, the nodes run as the server's own system user: the rsync
  # daemon of a state transfer started by root would write as nobody.
  local userOpt=()
  if [ "$(id -u)" -eq 0 ]; then
    userOpt=(--user="$SERVER_USER")
    chown "$SERVER_USER" "$DIR" "$dir" "$dir/tmp"
  fi
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" "${userOpt[@]}" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$ADMIN" \
      --skip-test-db >"$dir/install.log" 2>&1 \
      || { cat "$dir/install.log"; exit 1; }
  fi
  local peers="127.0.0.1:$(gcommPort 1),127.0.0.1:$(gcommPort 2),127.0.0.1:$(gcommPort 3)"
  local extra=()
  [ "$bootstrap" = 1 ] && extra=(--wsrep-new-cluster)
  # The state transfer scripts look for the server's tools on PATH.
  PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH" mariadbd --no-defaults --datadir="$dir/data" "${userOpt[@]}" \
    --socket="$(sock "$n")" --port="$(sqlPort "$n")" --bind-address=127.0.0.1 --tmpdir="$dir/tmp" \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=64M \
    --innodb-flush-log-at-trx-commit=2 --innodb-autoinc-lock-mode=2 \
    --binlog-format=ROW --default-storage-engine=InnoDB \
    --wsrep-on=ON --wsrep-provider="$PROVIDER" --wsrep-cluster-name=pricel-test \
    --wsrep-cluster-address="gcomm://$peers" --wsrep-node-name="node$n" \
    --wsrep-node-address="127.0.0.1:$(gcommPort "$n")" \
    --wsrep-node-incoming-address="127.0.0.1:$(sqlPort "$n")" \
    --wsrep-provider-options="base_host=127.0.0.1;base_port=$(gcommPort "$n");ist.recv_addr=127.0.0.1:$(istPort "$n");gcache.size=64M;gmcast.listen_addr=tcp://127.0.0.1:$(gcommPort "$n")" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$(sstPort "$n")" \
    "${extra[@]}" >/dev/null 2>&1 &
  echo $! >"$dir/started.pid"
}

waitSynced() {
  local n="$1" size="$2"
  for _ in $(seq 1 240); do
    if running "$n" && synced "$n" "$size"; then return 0; fi
    kill -0 "$(cat "$(nodeDir "$n")/started.pid")" 2>/dev/null || break
    sleep 0.5
  done
  echo "Galera node $n did not join; see $(nodeDir "$n")/error.log" >&2
  tail -n 30 "$(nodeDir "$n")/error.log" >&2 || true
  return 1
}

start() {
  mkdir -p "$DIR"
  if running 1 && running 2 && running 3; then return 0; fi
  stop
  startNode 1 1
  waitSynced 1 1
  # Accounts of the install go; the administrator comes in through the socket.
  local sql="DROP USER IF EXISTS 'root'@'127.0.0.1', 'root'@'::1', ''@'localhost';"
  if [ "$ADMIN" != root ]; then
    sql="CREATE USER IF NOT EXISTS '$ADMIN'@'localhost' IDENTIFIED VIA unix_socket;
GRANT ALL PRIVILEGES ON *.* TO '$ADMIN'@'localhost' WITH GRANT OPTION; $sql"
  fi
  client 1 -e "$sql"
  # One joiner at a time: each takes a full state transfer from a donor.
  startNode 2 0
  waitSynced 2 2
  startNode 3 0
  waitSynced 3 3
}

stop() {
  local n pid
  for n in 3 2 1; do
    if running "$n"; then
      mariadb-admin --no-defaults --socket="$(sock "$n")" -u"$ADMIN" shutdown 2>/dev/null || true
    fi
  done
  # A node cut off from the others may not answer; it goes anyway.
  for n in 1 2 3; do
    pid="$(cat "$(nodeDir "$n")/mysqld.pid" 2>/dev/null || true)"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  # rsync daemons of a transfer that was cut short.
  pkill -f "rsync --daemon.*$DIR" 2>/dev/null || true
}

schema() {
  for f in tivar tivar_tarif tivar_archive; do
    client 1 <"$ROOT/db/$f.sql"
  done
  client 1 <"$ROOT/db/indexes.sql"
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
  sed -e "s/@USER@/$user/g" -e "s/@PASSWORD@/$password/g" "$ROOT/db/grants.sql.in" | client 1
  printf '%s\n' "$password"
}

node() {
  [[ "${1:-}" =~ ^[123]$ ]] || { echo "node 1, 2 or 3" >&2; exit 2; }
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  clean) stop; rm -rf "$DIR" ;;
  schema) schema ;;
  grants) grants "${2:?user name}" ;;
  sql) node "${2:-}"; n="$2"; shift 2; client "$n" "$@" ;;
  socket) node "${2:-}"; sock "$2" ;;
  port) node "${2:-}"; sqlPort "$2" ;;
  admin) echo "$ADMIN" ;;
  *) sed -n '2,19p' "$0" >&2; exit 2 ;;
esac
