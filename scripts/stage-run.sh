#!/usr/bin/env bash
# Stages a folder to run the substitute host with the overlay, as a game folder
# would look: PulsewickHost.exe and Pulsewick.dll side by side, Pulsewick.ini
# beside the library, PulsewickAssets/ with an empty scores folder. The host is
# then run with that folder as its current directory.
#
# Usage: scripts/stage-run.sh RUN_DIR BIN_DIR [options]
#   BIN_DIR            folder with PulsewickHost.exe and Pulsewick.dll (a win64 build's bin/)
#   --map NAME|FILE    put only these beatmaps into maps/ (a name of assets/PulsewickAssets/maps
#                      without .json, or a path to a .json file); repeatable; default: all of them
#   --no-maps          an empty maps folder
#   --set SECTION.KEY=VALUE   change one value of the staged Pulsewick.ini; repeatable
# RUN_DIR is emptied first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 2 ] || usage
run=$1 bin=$2; shift 2

maps=() sets=() only_maps=0
while [ $# -gt 0 ]; do
  case $1 in
    --map) [ $# -ge 2 ] || usage; maps+=("$2"); only_maps=1; shift 2 ;;
    --no-maps) only_maps=1; shift ;;
    --set) [ $# -ge 2 ] || usage; sets+=("$2"); shift 2 ;;
    *) usage ;;
  esac
done

for f in PulsewickHost.exe Pulsewick.dll; do
  [ -f "$bin/$f" ] || { echo "stage-run: $bin/$f is missing (build pulsewick_host and Pulsewick)" >&2; exit 1; }
done

case $run in /|"") echo "stage-run: refusing to empty '$run'" >&2; exit 1 ;; esac
rm -rf "$run"
mkdir -p "$run"
cp "$bin/PulsewickHost.exe" "$bin/Pulsewick.dll" "$run/"
cp "$root/assets/Pulsewick.ini" "$run/"
cp -r "$root/assets/PulsewickAssets" "$run/"
rm -rf "$run/PulsewickAssets/scores"
mkdir -p "$run/PulsewickAssets/scores"

if [ $only_maps -eq 1 ]; then
  rm -f "$run"/PulsewickAssets/maps/*.json
  for m in "${maps[@]+"${maps[@]}"}"; do
    if [ -f "$m" ]; then
      cp "$m" "$run/PulsewickAssets/maps/"
    elif [ -f "$root/assets/PulsewickAssets/maps/$m.json" ]; then
      cp "$root/assets/PulsewickAssets/maps/$m.json" "$run/PulsewickAssets/maps/"
    else
      echo "stage-run: no beatmap '$m'" >&2; exit 1
    fi
  done
fi

# SECTION.KEY=VALUE: replaces the key's line inside its section (the default
# file lists every key, so a missing one is an error, not a silent no-op).
for s in "${sets[@]+"${sets[@]}"}"; do
  section=${s%%.*} rest=${s#*.}
  key=${rest%%=*} value=${rest#*=}
  [ "$section" != "$s" ] && [ "$key" != "$rest" ] || { echo "stage-run: bad --set '$s'" >&2; exit 1; }
  tmp="$run/Pulsewick.ini.tmp"
  # The file has CR LF line ends; they are kept.
  awk -v sec="[$section]" -v key="$key" -v val="$value" '
    { line = $0; cr = sub(/\r$/, "", line) ? "\r" : "" }
    line ~ /^\[/ { in_sec = (line == sec) }
    in_sec && index(line, key "=") == 1 { print key "=" val cr; done = 1; next }
    { print }
    END { exit done ? 0 : 1 }' "$run/Pulsewick.ini" >"$tmp" ||
    { rm -f "$tmp"; echo "stage-run: no key $key in [$section] of Pulsewick.ini" >&2; exit 1; }
  mv "$tmp" "$run/Pulsewick.ini"
done
