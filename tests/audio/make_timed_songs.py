#!/usr/bin/env python3
"""Songs whose sound sits at a known time, to check MP3 timing: a click at
exactly 1.000 s in 3.000 s of silence (44.1 and 48 kHz), and 20.000 s of loud
noise then a quiet tone, whose variable bitrate falls after the first frames.
Each WAV is encoded by lame the ways players meet MP3s. Usage: OUT_DIR"""
import math
import os
import random
import struct
import subprocess
import sys


def write_wav(path, rate, frames):
    data = b"".join(struct.pack("<hh", v, v) for v in frames)
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
    head += struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(head + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for rate in (44100, 48000):
        write_wav(os.path.join(out, f"click{rate // 1000}k.wav"), rate,
                  [29000 if i == rate else 0 for i in range(3 * rate)])
    rng = random.Random(1)
    loud = [int(rng.uniform(-20000, 20000)) for _ in range(4 * 44100)]
    quiet = [int(300 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(4 * 44100, 20 * 44100)]
    write_wav(os.path.join(out, "loudquiet.wav"), 44100, loud + quiet)

    encodings = [  # source, lame options, result
        ("click44k", ["-b", "128"], "click-cbr128"),
        ("click44k", ["-V", "0"], "click-v0"),
        ("click44k", ["-V", "9"], "click-v9"),  # lame also lowers the rate to 22.05 kHz
        ("click44k", ["-t", "-b", "128"], "click-notag"),
        ("click48k", ["-b", "128"], "click48k-cbr128"),
        ("loudquiet", ["-V", "0"], "loudquiet-v0"),
        ("loudquiet", ["-V", "9"], "loudquiet-v9"),
    ]
    for source, options, name in encodings:
        subprocess.run(["lame", "--quiet", *options, os.path.join(out, source + ".wav"),
                        os.path.join(out, name + ".mp3")], check=True)


if __name__ == "__main__":
    main()
