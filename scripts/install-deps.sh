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
  qt6-l10n-tools
  desktop-file-utils appstream dpkg-dev
  xvfb xauth openbox trayer xterm xdotool x11-utils imagemagick
  dbus dbus-x11 at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev
  dosbox nasm
  libsystemd-dev
  e2fsprogs
  python3
  netpbm ghostscript
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(enscript ghostscript paps time)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# The packaged cupsd would start as a system service; the project's tests run
# their own private scheduler and must not depend on (or disturb) that one.
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
