#!/usr/bin/env bash
# Installs what is missing, builds Pendra and runs its main job on a virtual
# card: two sample games behind a sample menu, downloaded as a multi-game card
# and verified, the card listed, uploaded into a file and its save memory
# backed up. (The real menu program is the user's own file.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pendra-cli
cli="$PWD/build/pendra-cli"
demo=demo
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"
# The command line reads no settings of the user's here.
export HOME="$PWD/home" XDG_CONFIG_HOME="$PWD/home/config"
mkdir -p "$HOME"
$cli make-image menu.gba --title RAZOZUDI --size 32768
$cli make-image alpha.gba --title "DEMO ALPHA" --size 393216
$cli make-image beta.gba --title "DEMO BETA" --size 262144
$cli sim-create card --chip 89:17 --size 128 --fill pattern
$cli --port sim:card write alpha.gba beta.gba --menu menu.gba
$cli --port sim:card info
$cli --port sim:card --yes read card.gba --size 16
$cli --port sim:card --yes save-backup card.sav
echo "Demo done: the card is in $demo/card, its upload in $demo/card.gba, its save in $demo/card.sav"
