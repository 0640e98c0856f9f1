#!/usr/bin/env bash
# Installs the Debian packages the program, its build and its tests need.
# Quick when everything is already there.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-mysql libgl-dev qt6-charts-dev libqt6opengl6-dev
  libsimpleini-dev libzip-dev libxlsxwriter-dev zlib1g-dev libx11-dev
  mariadb-server mariadb-client libmariadb-dev
  galera-4 rsync iproute2 lsof
  xvfb xauth x11-xkb-utils xdotool xdg-utils fonts-dejavu-core qt6-translations-l10n
  python3 python3-openpyxl python3-dbfread
  openssl libssl-dev
  libreoffice-calc-nogui python3-uno
  desktop-file-utils
  dpkg-dev lintian groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
