#!/usr/bin/env bash
# Builds the win64 overlay DLL and the substitute host into a build folder
# (the win64 preset's by default). Usage: build-win64-host.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
cd "$root"
if [ "$build" = "$root/build/win64" ]; then
  cmake --preset win64 >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DPW_LANE=win64 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" >/dev/null
fi
cmake --build "$build" -j "${PW_JOBS:-2}" --target Pulsewick pulsewick_host
