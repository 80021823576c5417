#!/usr/bin/env bash
# Real 32-bit x86 machine code for the decoder's comparison with a reference
# disassembler: the .text sections of objects compiled for i686 Windows here,
# plus those of the toolchain's own libstdc++ and mingwex.
# Output: records of [32-bit little-endian size][size bytes of code], each
# record one whole .text section (so a linear sweep starts on an instruction).
set -euo pipefail
out=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=i686-w64-mingw32-g++-posix
objcopy=i686-w64-mingw32-objcopy
n=0
for src in "$@"; do
  for flags in "-O0" "-O2 -msse2 -mfpmath=sse" "-Os -march=pentium4" "-O3 -march=core2"; do
    n=$((n+1))
    $cxx -std=c++20 $flags -I"$(dirname "$0")/../../src" -c "$src" -o "$work/o$n.o" 2>/dev/null || true
  done
done
libdir=$(dirname "$($cxx -print-libgcc-file-name)")
for lib in "$libdir/libstdc++.a" "/usr/i686-w64-mingw32/lib/libmingwex.a"; do
  mkdir -p "$work/ar" && (cd "$work/ar" && ar x "$lib")
  for f in "$work"/ar/*.o; do n=$((n+1)); mv "$f" "$work/o$n.o"; done
done
: >"$out"
for o in "$work"/o*.o; do
  [ -f "$o" ] || continue
  $objcopy -O binary --only-section=.text "$o" "$work/text.bin" 2>/dev/null || continue
  size=$(stat -c %s "$work/text.bin")
  [ "$size" -gt 0 ] || continue
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((size & 255)) $((size >> 8 & 255)) $((size >> 16 & 255)) $((size >> 24 & 255)))" >>"$out"
  cat "$work/text.bin" >>"$out"
done
