#!/usr/bin/env bash
# Cross-compiles the core and the command line for 64-bit Windows (mingw-w64),
# so the Windows port-driver code keeps compiling.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build build-mingw -j"$(nproc)" --target pendra-cli
echo "Windows build: build-mingw/pendra-cli.exe"
