#!/usr/bin/env python3
"""Songs whose sound sits at a known time, to check MP3 and Ogg Vorbis timing:
a click at exactly 1.000 s in 3.000 s of silence (44.1 and 48 kHz stereo,
22.05 kHz mono), and 20.000 s of loud noise then a quiet tone, whose variable
bitrate falls after the first frames; and 5.000 s of steady tones, to measure
a decoder's fidelity against its source. Each WAV is encoded by lame and by
sox's Vorbis encoder the ways players meet them. Usage: OUT_DIR"""
import math
import os
import random
import struct
import subprocess
import sys


def write_wav(path, rate, frames, channels=2):
    """`frames`: one value per frame (the same in both channels), or a (left, right) pair."""
    pack = struct.Struct("<" + "h" * channels)
    data = b"".join(pack.pack(*(v if isinstance(v, tuple) else (v,) * channels)) for v in frames)
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
    head += struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    head += b"data" + struct.pack("<I", len(data))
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
    write_wav(os.path.join(out, "click22k-mono.wav"), 22050, [29000 if i == 22050 else 0 for i in range(3 * 22050)], 1)
    tones = [(int(8000 * math.sin(2 * math.pi * 440 * i / 44100) + 4000 * math.sin(2 * math.pi * 1250 * i / 44100)),
              int(8000 * math.sin(2 * math.pi * 660 * i / 44100) + 3000 * math.sin(2 * math.pi * 3000 * i / 44100 + 1)))
             for i in range(5 * 44100)]
    write_wav(os.path.join(out, "tones.wav"), 44100, tones)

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

    oggs = [  # source, Vorbis quality (-1 lowest, 10 highest), result
        ("click44k", "3", "click-q3"),
        ("click44k", "-1", "click-qm1"),
        ("click48k", "5", "click48k-q5"),
        ("click22k-mono", "3", "click22k-mono-q3"),
        ("loudquiet", "0", "loudquiet-q0"),
        ("tones", "3", "tones-q3"),
    ]
    for source, quality, name in oggs:
        subprocess.run(["sox", "-q", os.path.join(out, source + ".wav"), "-C", quality,
                        os.path.join(out, name + ".ogg")], check=True)


if __name__ == "__main__":
    main()
