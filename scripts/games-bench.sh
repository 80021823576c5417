#!/usr/bin/env bash
# The overlay's cost inside third-party Direct3D 9 programs: each program of
# scripts/build-test-games.sh runs alone, then through the launcher with the
# overlay attached and off, then playing the demo chart under autoplay. The
# frames it presents per second (Wine's own count, its fps channel) are taken
# over the same number of seconds at 640x480 and after a resize to 1200x600, and
# the time the overlay adds to each frame is printed. Wine's Direct3D draws on
# the software rasterizer here: these are figures of this machine's CPU, not of
# a GPU, and other work on the machine moves them.
#
# Usage: scripts/games-bench.sh [GAME...] [--seconds S]   (GAME: testsprite2, testrendertarget, irrlicht)
# Needs the win64 build (build/win64/bin) and the programs (scripts/build-test-games.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${PW_BENCH_BIN:-$root/build/win64/bin}
for f in Pulsewick.dll PulsewickLauncher.exe PulsewickHost.exe; do
  [ -f "$bin/$f" ] || { echo "games-bench: $bin/$f is missing: build the win64 lane first" >&2; exit 1; }
done

source scripts/services.sh "$root/build/games-bench-state"
trap pw_stop_services EXIT
pw_start_display && pw_start_sound && pw_start_wine

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
python3 tests/e2e/games_test.py bench "$bin" "$root/build/games-bench" "$@"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
