#!/usr/bin/env bash
# Checks, without running it, that a built PulsewickHost.exe has the game's
# fixed addresses inside its own image: the right machine, image base 0x400000
# without dynamic base, and one zero-filled section spanning both addresses.
# Usage: check_host_image.sh <exe> <i386|x86-64>
set -euo pipefail
exe=$1 machine=$2
objdump=x86_64-w64-mingw32-objdump
headers=$($objdump -p "$exe")
grep -q "file format pei-$machine" <<<"$headers" || { echo "$exe: not $machine"; exit 1; }
base=$(awk '/^ImageBase/{print $2}' <<<"$headers")
(( 16#$base == 0x400000 )) || { echo "$exe: image base 0x$base, not 0x400000"; exit 1; }
dllchars=$(awk '/^DllCharacteristics/{print $2}' <<<"$headers")
(( (16#$dllchars & 0x40) == 0 )) || { echo "$exe: dynamic base is on ($dllchars)"; exit 1; }

# Sections: a .bss-like one (no file contents) must cover both places.
covered=0
while read -r _ name size vma _; do
  start=$((16#$vma)); end=$((start + 16#$size))
  if (( start <= 0x982BDC && 0x982BDC + 8 <= end && start <= 0x9B34B0 && 0x9B34B0 + 64 <= end )); then
    echo "$exe: $name 0x$vma..$(printf '%x' $end) covers 0x982BDC and 0x9B34B0"
    covered=1
  fi
done < <($objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ && $2 == ".bss"')
(( covered )) || { echo "$exe: no zero-filled section covers 0x982BDC and 0x9B34B0"; exit 1; }
