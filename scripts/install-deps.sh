#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, skipping what is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins libqt6svg6 adwaita-icon-theme libxcb1-dev
  dbus xvfb xauth
  libplist-dev libpam0g-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-venv
  passwd
  libpam-pwdfile
  file
  pipx
)
# The Deep Analysis tests run the real npm and pipx. A Node.js from elsewhere may bring its own npm
# (and conflict with Debian's package): any npm on the PATH will do.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
