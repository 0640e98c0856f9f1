#!/usr/bin/env bash
# Runs a command with another libmariadb3 of Debian's archive than the
# installed one, e.g. the oldest the package declares:
#   scripts/older-libmariadb.sh 1:10.11.18-0+deb12u1 scripts/test.sh -R unpriced
# The version must be one `apt-cache madison libmariadb3` lists.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 VERSION COMMAND [ARGS...]" >&2
  exit 2
fi
VERSION="$1"
shift
DIR="${TMPDIR:-/tmp}/pricel-libmariadb3-${VERSION//[^A-Za-z0-9.+-]/_}"
LIB="$DIR/x/usr/lib/x86_64-linux-gnu"
if [ ! -e "$LIB/libmariadb.so.3" ]; then
  rm -rf "$DIR"
  mkdir -p "$DIR"
  (cd "$DIR" && apt-get download "libmariadb3=$VERSION" && dpkg-deb -x libmariadb3_*.deb x)
fi
echo "libmariadb3 $VERSION from $LIB" >&2
LD_LIBRARY_PATH="$LIB${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$@"
