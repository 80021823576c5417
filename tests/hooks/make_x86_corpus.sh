#!/usr/bin/env bash
# Real 32-bit x86 machine code for the decoder's speed benchmark: every code
# section of objects compiled for i686 Windows here, plus those of the
# toolchain's own libstdc++ and mingwex.
# Output: records of [32-bit little-endian size][size bytes of code], each
# record one whole code section (so a linear sweep starts on an instruction).
set -euo pipefail
out=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=i686-w64-mingw32-g++-posix
n=0
for src in "$@"; do
  for flags in "-O0" "-O2 -msse2 -mfpmath=sse" "-Os -march=pentium4" "-O3 -march=core2"; do
    n=$((n+1))
    $cxx -std=c++20 $flags -I"$(dirname "$0")/../../src" -c "$src" -o "$work/o$n.o" 2>/dev/null || true
  done
done
libdir=$(dirname "$($cxx -print-libgcc-file-name)")
for lib in "$libdir/libstdc++.a" "/usr/i686-w64-mingw32/lib/libmingwex.a"; do
  dir="$work/ar$n"; n=$((n+1))
  mkdir -p "$dir" && (cd "$dir" && ar x "$lib")
done
python3 - "$out" "$work" <<'PY'
import os, struct, sys
out, work = sys.argv[1], sys.argv[2]
IMAGE_SCN_CNT_CODE = 0x20
with open(out, "wb") as o:
    for root, _, files in sorted(os.walk(work)):
        for f in sorted(files):
            data = open(os.path.join(root, f), "rb").read()
            if len(data) < 20 or struct.unpack_from("<H", data, 0)[0] != 0x14C:  # i386 COFF
                continue
            sections, optional = struct.unpack_from("<H", data, 2)[0], struct.unpack_from("<H", data, 16)[0]
            for i in range(sections):
                h = 20 + optional + 40 * i
                size, pointer = struct.unpack_from("<II", data, h + 16)
                flags = struct.unpack_from("<I", data, h + 36)[0]
                if flags & IMAGE_SCN_CNT_CODE and size and pointer:
                    o.write(struct.pack("<I", size) + data[pointer:pointer + size])
PY
