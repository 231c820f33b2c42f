#!/usr/bin/env bash
# Installs every Debian package that ZorvPrinter needs to build, run and test.
# Idempotent: when everything is already present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-translations-l10n
  qt6-qpa-plugins libgl-dev
  fonts-liberation fonts-dejavu-core fontconfig
  cups cups-client cups-bsd printer-driver-cups-pdf libcups2-dev
  poppler-utils
  libqt6svg6 libxcb1-dev libfontconfig-dev
  libharfbuzz-dev zlib1g-dev
  qt6-l10n-tools
  desktop-file-utils appstream dpkg-dev
  xvfb xauth openbox trayer xterm xdotool x11-utils imagemagick
  dbus dbus-x11 at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev valgrind
  dosbox nasm
  libsystemd-dev
  e2fsprogs
  python3
  netpbm ghostscript fonts-urw-base35
  smbclient python3-smbc smbnetfs socat
)
# Samba for the tests' private smbd (tests/samba/): installed on its own,
# without starting the packaged server, which would take port 445 that the
# tests' FUSE mount of their share needs.
server_packages=(samba)
if [ "${1:-}" = "--bench" ]; then
  packages+=(enscript ghostscript paps time)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_servers=()
for p in "${server_packages[@]}"; do
  installed "$p" || missing_servers+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_servers[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]} ${missing_servers[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# The packaged cupsd would start as a system service; the project's tests run
# their own private scheduler and must not depend on (or disturb) that one.
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_servers[@]} -gt 0 ]; then
  # A policy that forbids starting services, for this installation only (a
  # policy the machine has already is left alone).
  policy=/usr/sbin/policy-rc.d
  own_policy=no
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 0755 "$policy"
    own_policy=yes
  fi
  rc=0
  $SUDO apt-get install -y -qq --no-install-recommends "${missing_servers[@]}" || rc=$?
  [ "$own_policy" = no ] || $SUDO rm -f "$policy"
  exit "$rc"
fi
