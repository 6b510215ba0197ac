#!/usr/bin/env bash
# Installs the Debian 12 packages Pendra builds with, when they are missing.
set -euo pipefail
packages=(cmake ninja-build g++ make libfmt-dev libcli11-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
          g++-mingw-w64-x86-64-posix)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
