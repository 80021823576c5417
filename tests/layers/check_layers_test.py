#!/usr/bin/env python3
"""The layer check: quiet on the real tree, and each kind of wrong include named."""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "scripts", "check-layers.py")

# (file, its include, the fault the check must print, or None when allowed)
CASES = [
    ("gameplay/dance.cpp", "screens/menu/menu.h", "gameplay/dance.cpp:1: includes screens/menu/menu.h from screens/menu, a layer above gameplay"),
    ("settings/settings.cpp", "audio/audio.h", "settings/settings.cpp:1: includes audio/audio.h from audio, a layer above settings"),
    ("audio/win32/out.cpp", "render/gfx.h", "audio/win32/out.cpp:1: includes render/gfx.h from render, a peer of audio"),
    ("screens/menu/menu.cpp", "screens/recorder/recorder.h", "screens/menu/menu.cpp:1: includes screens/recorder/recorder.h from screens/recorder, a peer of screens/menu"),
    ("toys/toy.cpp", "platform/platform.h", "toys/toy.cpp: its folder is in no layer"),
    ("attach/bootstrap.cpp", "screens/play/playfield.h", None),
    ("screens/play/playfield.cpp", "gameplay/beatmap.h", None),
    ("audio/audio.cpp", "audio/win32/thing.h", None),
    ("gameplay/beatmap.cpp", "nlohmann/json.hpp", None),
]


def run(src):
    p = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
    return p.returncode, p.stdout


failures = []
code, out = run(os.path.join(ROOT, "src"))
if code != 0:
    failures.append("the real tree:\n" + out)

for path, include, fault in CASES:
    with tempfile.TemporaryDirectory() as src:
        os.makedirs(os.path.join(src, os.path.dirname(path)))
        with open(os.path.join(src, path), "w") as f:
            f.write(f'#include "{include}"\n')
        code, out = run(src)
        if fault is None and code != 0:
            failures.append(f"{path} -> {include} is allowed, yet:\n{out}")
        if fault is not None and (code != 1 or fault not in out):
            failures.append(f"{path} -> {include}: expected exit 1 with\n  {fault}\ngot exit {code}:\n{out}")

for f in failures:
    print("FAIL:", f)
print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases as expected")
sys.exit(1 if failures else 0)
