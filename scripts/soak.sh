#!/usr/bin/env bash
# Long measurements of the overlay in the substitute host, not part of the
# tests: a soak of 20 back-to-back autoplayed charts with device resets
# (memory and handles stay flat?) and the overlay's frame cost (600 frames in
# Play mode with and without the library). Results print; files go to
# build/soak-work/.
# Usage: scripts/soak.sh [soak|cost|all]   (PW_BUILD: a win64 build folder, default build/win64)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
build=${PW_BUILD:-$root/build/win64}

bash scripts/build-win64-host.sh "$build"

source scripts/services.sh "$root/build/soak-state-$what"  # one per measurement: they may run side by side
trap pw_stop_services EXIT
pw_start_display && pw_start_sound && pw_start_wine

work=$root/build/soak-work
rc=0
if [ "$what" = soak ] || [ "$what" = all ]; then python3 scripts/soak-run.py soak "$build/bin" "$work" || rc=1; fi
if [ "$what" = cost ] || [ "$what" = all ]; then python3 scripts/soak-run.py cost "$build/bin" "$work" || rc=1; fi
exit $rc
