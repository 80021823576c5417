#!/usr/bin/env bash
# The main job: builds what it needs and shows the overlay working. The
# substitute host (a Direct3D 9 program standing in for the game) runs with
# Pulsewick.dll under 64-bit Wine, on a private X display and a PulseAudio null
# sink; keys go in through SendInput: F1 (autoplay on), F2 (menu), Right
# ("Select Beatmap"), Right (the demo chart). The chart plays to its end and
# its results page shows, then the recorder screen is opened. Screenshots, the score file and the host log
# end up in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${PW_DEMO_BUILD:-$root/build/win64}
out=$root/out/demo

bash scripts/install-deps.sh
bash scripts/build-win64-host.sh "$build"

# PW_DEMO_COLD=1: a new Wine prefix and an empty shader cache of its own, as
# on a player's first run (the first menu open is then at its dearest).
state=$root/build/demo-state
if [ "${PW_DEMO_COLD:-0}" = 1 ]; then
  rm -rf "$root/build/demo-cold"
  state=$root/build/demo-cold
  export MESA_SHADER_CACHE_DIR=$state/shader-cache
fi
source scripts/services.sh "$state"
trap pw_stop_services EXIT
pw_start_display && pw_start_sound && pw_start_wine

# The game folder: host, library and settings side by side, our assets with an
# empty scores folder. Both demo charts are listed; demo.json sorts first.
run=$root/build/demo-run
bash scripts/stage-run.sh "$run" "$build/bin" --map demo --map short \
  --set Recorder.AudioPath=PulsewickAssets/songs/demo.mp3

python3 scripts/demo-run.py "$run" "$out"
