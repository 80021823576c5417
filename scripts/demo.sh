#!/usr/bin/env bash
# The main job: builds what it needs and shows the overlay working.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Pulsewick
ctest --preset win32 -R dll_shape
echo "Built build/win32/bin/Pulsewick.dll (32-bit, no exports)."
