#!/usr/bin/env bash
# Installs the Debian 12 packages Pendra builds with, when they are missing.
# With --wine also Wine, which scripts/test-windows.sh runs the Windows build in.
set -euo pipefail
# qt6-base-dev brings Qt Widgets and Qt Test for the window; its tests run on
# Qt's offscreen platform, which needs a font and no display.
packages=(cmake ninja-build g++ make libfmt-dev libcli11-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
          g++-mingw-w64-x86-64-posix qt6-base-dev fonts-dejavu-core)
# 64-bit Wine alone: its recommendations bring the 32-bit half and fonts,
# which a console program does not need.
lean=()
[ "${1:-}" = --wine ] && lean+=(wine64)
missing=()
missing_lean=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${lean[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_lean+=("$p")
done
if ((${#missing[@]} + ${#missing_lean[@]})); then
  echo "Installing: ${missing[*]} ${missing_lean[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
  if ((${#missing_lean[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
  fi
fi
