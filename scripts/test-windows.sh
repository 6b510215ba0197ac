#!/usr/bin/env bash
# Runs the Windows build's command line under Wine, as a Windows user meets it.
#
# First the command-line cases of the Linux build on virtual cards, run by both
# builds side by side, each in a folder of its own: every exit status, every
# text and every file they leave (flash.bin, save.bin, card.txt,
# violations.log, port logs) must be the same, byte for byte, and no temporary
# file may be left. Among them are file names outside the ANSI code page and
# paths that start with /. Then what only Windows has: a card file that
# another program holds open, the port specs it lists, its manifest and
# version record, and the port driver when Smport.sys is not there.
#
# Needs build/pendra-cli (scripts/test.sh) and build-mingw (scripts/cross-windows.sh),
# and Debian's wine64. Wine's prefix is kept in build-mingw/wine-prefix.
# PENDRA_MINGW_BUILD names another Windows build folder to test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s%N)
seconds_since_start() { echo $((($(date +%s%N) - started) / 1000000000)); }

linux=$root/build/pendra-cli
mingw=$root/${PENDRA_MINGW_BUILD:-build-mingw}  # another Windows build folder, to compare
exe=$mingw/pendra-cli.exe
hold=$mingw/pendra-hold-file.exe
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "test-windows: wine64 is not installed (apt-get install --no-install-recommends wine64)" >&2
  exit 1
fi
if [ ! -x "$linux" ] || [ ! -f "$mingw/build.ninja" ]; then
  echo "test-windows: build both programs first: scripts/test.sh and scripts/cross-windows.sh" >&2
  exit 1
fi
cmake --build "$mingw" --target pendra-cli pendra-hold-file >/dev/null

# Quiet and without windows: no debug output, no dialog offering to install
# Mono or Gecko, no display. The prefix says Windows 10, so that the version
# the program is told depends on its manifest as it does on a real one.
export WINEPREFIX=$mingw/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/pendra-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >"$mingw/wineboot.log" 2>&1
  "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  "$wineserver" -w  # until the prefix is written out
  touch "$WINEPREFIX/pendra-ready"
fi
# One server for the whole run rather than one per command (it may be
# running already: then that one stays).
"$wineserver" -p 2>/dev/null || true
work=$(mktemp -d "$mingw/wine-test.XXXXXX")
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAILED: $*"
}
# check NAME COMMAND...: one check, passed when the command succeeds.
check() {
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}
has() { grep -q -E -- "$1" <<<"$2"; }  # has PATTERN TEXT
lacks() { ! has "$@"; }

# win ARGS...: pendra-cli.exe under Wine in the current folder; its standard
# output and errors (line ends as a console shows them: CRLF becomes LF) land
# in $out and $err, its exit status in $status.
win() {
  set +e
  "$wine" "$exe" "$@" </dev/null >"$work/win.out" 2>"$work/win.err"
  status=$?
  set -e
  out=$(tr -d '\r' <"$work/win.out")
  err=$(tr -d '\r' <"$work/win.err")
}

# pc ARGS...: one command of the shared cases, with the build named by $build,
# in the current folder; status, output and errors kept under results/.
pc() {
  n=$((n + 1))
  local id
  id=results/$(printf '%03d' "$n")
  printf '%s\n' "$*" >"$id.command"
  set +e
  if [ "$build" = linux ]; then
    "$linux" "$@" </dev/null >"$id.out" 2>"$id.err"
  else
    "$wine" "$exe" "$@" </dev/null >"$id.out" 2>"$id.err"
  fi
  echo $? >"$id.status"
  set -e
  if [ "$build" = windows ]; then
    # A console shows CRLF and LF alike; card files are compared as they are.
    sed -i 's/\r$//' "$id.out" "$id.err"
  fi
}

# The cases both builds run, in the current folder, which holds game.gba (a
# 4 MiB image with a good header), raw.gba (one with a broken logo) and
# empty.gba. Cards are named without ':' since Windows refuses it in names.
shared_cases() {
  n=0
  mkdir -p results
  for size in 16 32 64 128 256; do
    pc sim-create "card$size" --size "$size" --fill pattern
    pc --port "sim:card$size" probe
  done
  pc sim-create absent --absent
  pc --port sim:absent probe
  pc --port sim:card16 --port-log port.log probe
  pc describe game.gba
  pc describe raw.gba
  # A path that starts with / is a path, not a Windows-style option.
  pc describe "$PWD/game.gba"
  pc describe missing.gba
  for chip in 89:17 89:16 89:96 20:BA 20:BC 98:95 1C:20; do
    local card=card-${chip/:/}
    pc sim-create "$card" --size 64 --chip "$chip"
    pc --port "sim:$card" chip
    pc --port "sim:$card" write game.gba
    cp "$card/flash.bin" "$card-written.bin" 2>/dev/null || true  # a missing one shows in the comparison
    pc --port "sim:$card" erase --yes
  done
  # A broken header: refused with no one to ask, repaired when told to.
  pc sim-create repair --size 16
  pc --port sim:repair write raw.gba
  pc --port sim:repair write raw.gba --fix-complement yes
  # Failures, and the violations the virtual writer logs.
  pc sim-create stuck --size 16 --fault never-ready
  pc --port sim:stuck write raw.gba --fix-complement yes
  pc sim-create unknown --size 16 --chip 12:34
  pc --port sim:unknown write raw.gba --fix-complement yes
  pc --port sim:card16 write empty.gba
  pc sim-create wrong --size 16 --fill pattern
  pc --port sim:wrong --force-chip toshiba write raw.gba --fix-complement yes
  pc --port sim:wrong --port-log wrong.log chip
  # Names outside the ANSI code page: an image, a card folder, a port log.
  cp game.gba ゲーム.gba
  pc describe ゲーム.gba
  pc describe ないゲーム.gba
  pc sim-create カード --size 64 --chip 89:16
  pc --port sim:カード --port-log ポート.log write ゲーム.gba
  pc --port sim:カード probe
}

# Inputs: the images are made with the Linux build, from a pattern card's
# contents, so nothing but the two programs is needed.
inputs=$work/inputs
mkdir -p "$inputs"
(
  cd "$inputs"
  "$linux" sim-create pattern --size 32 --fill pattern >/dev/null
  cp pattern/flash.bin raw.gba
  "$linux" sim-create fixer --size 64 >/dev/null
  "$linux" --port sim:fixer write raw.gba --fix-complement yes >/dev/null
  head -c 4194304 fixer/flash.bin >game.gba
  : >empty.gba
  rm -rf pattern fixer
)
for side in linux windows; do
  mkdir -p "$work/$side"
  cp "$inputs"/*.gba "$work/$side/"
done

# Both builds at once: each keeps one core busy.
(cd "$work/linux" && build=linux && shared_cases) &
linux_job=$!
(cd "$work/windows" && build=windows && shared_cases) &
windows_job=$!
wait "$linux_job" || fail "the Linux build's cases ran to their end"
wait "$windows_job" || fail "the Windows build's cases ran to their end"
echo "Shared cases: both builds done after $(seconds_since_start) s"

# Every command: the same status, output and errors.
for command in "$work/linux/results/"*.command; do
  id=${command%.command}
  id=${id##*/}
  what="$(cat "$command")"
  same=true
  for part in status out err; do
    if ! cmp -s "$work/linux/results/$id.$part" "$work/windows/results/$id.$part"; then
      same=false
      echo "--- $what: $part differs (Linux, then Windows):"
      diff "$work/linux/results/$id.$part" "$work/windows/results/$id.$part" | head -20 || true
    fi
  done
  if $same; then pass; else fail "the same $what on both systems"; fi
done
# Every file either build left: the same names (so no temporary is left
# behind) and the same bytes.
(cd "$work/linux" && find . -path ./results -prune -o -type f ! -name card.lock -print | sort) >"$work/linux.files"
(cd "$work/windows" && find . -path ./results -prune -o -type f ! -name card.lock -print | sort) >"$work/windows.files"
check "the same files on both systems" diff "$work/linux.files" "$work/windows.files"
while read -r file; do
  check "$file byte for byte the same" cmp "$work/linux/$file" "$work/windows/$file"
done <"$work/linux.files"
check "the port log has LF line ends" lacks $'\r' "$(cat "$work/windows/port.log")"

# What only Windows has.
mkdir -p "$work/only"
cd "$work/only"
cp "$inputs/game.gba" .

# A card file another program holds open, without letting it be replaced.
# held_run never|moment: a write while flash.bin is held open throughout, or
# until a moment after the write has begun to save the card.
held_run() {
  rm -rf held release hold.out
  "$wine" "$exe" sim-create held --size 64 --chip 89:17 >/dev/null
  "$wine" "$hold" held/flash.bin release >hold.out &
  for _ in $(seq 200); do grep -q holding hold.out 2>/dev/null && break; sleep 0.05; done
  if [ "$1" = moment ]; then
    (
      for _ in $(seq 1000); do compgen -G 'held/flash.bin.*.tmp' >/dev/null && break; sleep 0.01; done
      sleep 0.3
      touch release
    ) &
  fi
  win --port sim:held write game.gba
  touch release
  wait || true
}
only_card_files() {
  [ "$(cd held && echo *)" = "card.lock card.txt flash.bin save.bin" ]
}
held_run never
check "held flash.bin: the write fails" test "$status" = 1
check "held flash.bin: the reason, once" \
  test "$(grep -c -F 'Error: cannot save held\flash.bin: another program has the file open' <<<"$err")" = 1
check "held flash.bin: no success line" lacks 'Download Completed' "$out"
check "held flash.bin: no temporary file left" only_card_files
held_run moment
check "flash.bin held for a moment: the write waits and succeeds" test "$status" = 0
check "flash.bin held for a moment: done" has '^Download Completed\.$' "$out"
check "flash.bin held for a moment: the card holds the image" cmp held/flash.bin "$work/linux/card-8917-written.bin"
check "flash.bin held for a moment: no temporary file left" only_card_files

# Each system names its own ports.
win --port ppdev probe
check "an unknown port is wrong usage" test "$status" = 2
check "an unknown port is answered with Windows' ports" test "$err" = "Error: unknown port 'ppdev': use sim:DIR or smport"
win --help
check "--help names smport" has 'smport' "$out"
check "--help names no Linux port" lacks '\bppdev|\bdirect\b' "$out"

# The manifest and the version record.
win --version
check "--version: the program's version" test "$(head -1 <<<"$out")" = "$("$linux" --version | head -1)"
check "--version: Windows 10 is told its own version" has '^running on Windows 10\.0 \(build [0-9]+\)$' "$out"
resources=$(x86_64-w64-mingw32-windres -i "$exe" -J coff -O rc 2>&1 || true)
version=$("$linux" --version | head -1 | cut -d' ' -f2)
check "version record" has "VALUE \"FileVersion\", \"$version\"" "$resources"
check "manifest: Windows 10 and 11 supported" has '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' "$resources"
check "manifest: UTF-8 code page" has '>UTF-8</activeCodePage>' "$resources"
check "manifest: no elevation" has 'level=""asInvoker""' "$resources"

# The port driver without Smport.sys, in the current folder or the system's.
service_gone() { ! "$wine" reg query 'HKLM\System\CurrentControlSet\Services\Smport' >/dev/null 2>&1; }
for port in "" "--port smport"; do
  # shellcheck disable=SC2086
  timeout 120 "$wine" "$exe" $port probe </dev/null >"$work/win.out" 2>"$work/win.err" && status=0 || status=$?
  err=$(tr -d '\r' <"$work/win.err")
  check "no driver ($port): the command fails with status 1" test "$status" = 1
  check "no driver ($port): CreateFile Faile ! and the reason" has \
    '^Error: CreateFile Faile ! Could not start the Smport driver service \(Windows error [0-9]+\): the driver file is missing: neither .*Smport\.sys nor .*Smport\.sys exists$' \
    "$err"
  check "no driver ($port): the service is removed again" service_gone
done

echo "Windows build under Wine: $(seconds_since_start) s"
echo "wine: $passed passed, $failed failed"
[ "$failed" = 0 ]
