#!/usr/bin/env bash
# Configures and builds into build/ (two jobs: the machines have two cores).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# PRICEL_WERROR=ON|OFF turns the project's warnings into errors; unset, the
# build keeps what it was configured with.
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  ${PRICEL_WERROR:+-DPRICEL_WERROR="$PRICEL_WERROR"} >/dev/null
cmake --build "$ROOT/build" -j2
