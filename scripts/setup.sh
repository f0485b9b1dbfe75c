#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the screen saver need.
# Safe to run again: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6network6
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev
  libgif-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format clang-tidy libclang-rt-14-dev
  xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick faketime
  # the Wayland end-to-end tests: a headless compositor, its screenshots, keys and idle manager
  sway grim wtype swayidle qt6-wayland
  libxcb1-dev libxcb-shm0-dev xscreensaver xsecurelock man-db
  # the saver's direct output on Wayland: the client library, Qt's platform headers (the window's surface)
  libwayland-dev qt6-base-private-dev
  fonts-noto-core fonts-liberation2 fonts-dejavu-core
  python3 procps git
  # the packages (cpack needs file; lintian checks them) and the fresh-system run (scripts/ci_fresh.sh)
  dpkg-dev file lintian debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
