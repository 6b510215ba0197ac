#!/usr/bin/env bash
# Installs what is missing, builds Pendra and runs its main job on a virtual card.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pendra-cli
cli=build/pendra-cli
card=demo-card
rm -rf "$card"
$cli sim-create "$card" --chip 89:17 --size 128 --fill pattern
$cli --port "sim:$card" probe
$cli --port "sim:$card" chip
