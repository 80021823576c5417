#!/usr/bin/env python3
"""Removes the empty export table that GNU ld gives every DLL it links.

Pulsewick.dll exports nothing; ld still writes an .edata section holding only the
DLL's name and points the export data directory at it. We drop the section with
objcopy and clear that directory entry, so the DLL carries no export table at all.
Usage: drop-export-table.py <objcopy> <dll>
"""
import struct
import subprocess
import sys

objcopy, dll = sys.argv[1], sys.argv[2]
subprocess.run([objcopy, "--remove-section", ".edata", dll], check=True)

with open(dll, "r+b") as f:
    data = bytearray(f.read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{dll}: not a PE file")
    optional = pe + 4 + 20
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    struct.pack_into("<II", data, directories, 0, 0)  # entry 0: exports
    f.seek(0)
    f.write(data)
