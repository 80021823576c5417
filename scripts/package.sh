#!/usr/bin/env bash
# Builds the 32-bit product and packs the player download: out/Pulsewick-player.zip
#   Pulsewick.dll, PulsewickLauncher.exe, PulsewickHost.exe (demo), Pulsewick.ini,
#   PulsewickAssets/ (maps, songs, pictures, sounds, an empty scores folder),
#   PLAYER-README.txt
# PW_PACKAGE_BUILD_DIR=dir builds in that folder instead of the win32 preset's;
# PW_PACKAGE_BIN=dir packs the 32-bit binaries already in that folder, building nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${PW_JOBS:-2}
targets=(Pulsewick pulsewick_launcher pulsewick_host)

if [ -n "${PW_PACKAGE_BIN:-}" ]; then
  bin=$PW_PACKAGE_BIN
elif [ -n "${PW_PACKAGE_BUILD_DIR:-}" ]; then
  build=$PW_PACKAGE_BUILD_DIR
  cmake -S "$root" -B "$build" -G Ninja -DPW_LANE=win32 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  bin=$build/bin
else
  build=build/win32
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs" --target "${targets[@]}"
  bin=$build/bin
fi

for f in Pulsewick.dll PulsewickLauncher.exe PulsewickHost.exe; do
  [ -f "$bin/$f" ] || { echo "package: $bin/$f was not built" >&2; exit 1; }
  x86_64-w64-mingw32-objdump -f "$bin/$f" | grep -q 'file format pei-i386' \
    || { echo "package: $f is not a 32-bit x86 program" >&2; exit 1; }
done
bash scripts/check-dll-shape.sh "$bin/Pulsewick.dll" i386
[ -f assets/Pulsewick.ini ] || { echo "package: assets/Pulsewick.ini is missing" >&2; exit 1; }
[ -d assets/PulsewickAssets ] || { echo "package: assets/PulsewickAssets/ is missing" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/pulsewick-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$bin/Pulsewick.dll" "$bin/PulsewickLauncher.exe" "$bin/PulsewickHost.exe" "$stage/"
cp assets/Pulsewick.ini "$stage/"
cp -r assets/PulsewickAssets "$stage/"
find "$stage/PulsewickAssets" -name .gitkeep -delete
rm -rf "$stage/PulsewickAssets/scores"
mkdir -p "$stage/PulsewickAssets/scores"  # the player's own results go here, none shipped
sed 's/$/\r/' tools/launcher/PLAYER-README.txt >"$stage/PLAYER-README.txt"  # Notepad-friendly line ends

mkdir -p out
zip_path=$root/out/Pulsewick-player.zip
rm -f "$zip_path"
(cd "$stage" && zip -q -r -X "$zip_path" Pulsewick.dll PulsewickLauncher.exe PulsewickHost.exe Pulsewick.ini \
  PLAYER-README.txt PulsewickAssets)

# The archive must hold what the README promises, the scores folder empty.
listing=$(unzip -Z1 "$zip_path")
for entry in Pulsewick.dll PulsewickLauncher.exe PulsewickHost.exe Pulsewick.ini PLAYER-README.txt \
             PulsewickAssets/maps/ PulsewickAssets/scores/ PulsewickAssets/PWsoft.mp3; do
  grep -qx "$entry" <<<"$listing" || { echo "package: $entry missing from the zip" >&2; exit 1; }
done
if grep -q '^PulsewickAssets/scores/.' <<<"$listing"; then echo "package: scores folder not empty" >&2; exit 1; fi
# The recorder refuses to start without its song: the shipped setting names one in the zip.
song=$(tr -d '\r' <assets/Pulsewick.ini | sed -n 's/^AudioPath=//p' | tr '\\' /)
grep -qx "$song" <<<"$listing" || { echo "package: [Recorder] AudioPath=$song is not in the zip" >&2; exit 1; }
echo "package: $zip_path ($(du -h "$zip_path" | cut -f1), $(grep -c . <<<"$listing") entries)"
