#!/usr/bin/env python3
"""Includes under src/ run downward only.

LAYERS lists the folders from the top down; folders on one line are peers.
A file may include from its own folder and from any layer below its own,
never from a layer above nor from a peer. A subfolder (audio/win32) belongs
to its folder. Exits 1 naming each file and include that breaks the order.
"""
import os
import re
import sys

LAYERS = [
    "attach",                                      # start-up thread, device hooks, DLL entry
    "driver",                                      # the frame driver: one overlay frame per game frame
    "screens/menu screens/recorder screens/play",  # the screens
    "gameplay",                                    # beatmap, chart play, dance
    "audio scores render",                         # sound, score files, the drawing layer
    "settings",                                    # settings file, key table and names, overlay mode
    "hooks platform host_game",                    # hook engine, operating-system seam, the game's addresses
]

LEVEL = {folder: level for level, line in enumerate(LAYERS) for folder in line.split()}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layer folder a path under src/ belongs to (the longest that matches), or None."""
    best = None
    for folder in LEVEL:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(src):
    faults = []
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h", ".inc")):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, "/")
            own = folder_of(path)
            if own is None:
                faults.append(f"{path}: its folder is in no layer (add it to LAYERS in {sys.argv[0]})")
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue  # a system header, or one beside the file
                    target = folder_of(m.group(1))
                    if target is None or target == own:
                        continue
                    if LEVEL[target] < LEVEL[own]:
                        faults.append(f"{path}:{number}: includes {m.group(1)} from {target}, a layer above {own}")
                    elif LEVEL[target] == LEVEL[own]:
                        faults.append(f"{path}:{number}: includes {m.group(1)} from {target}, a peer of {own}")
    return faults


if __name__ == "__main__":
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    faults = check(src)
    for fault in faults:
        print(fault)
    print(f"layer order: {len(faults)} fault(s)" if faults else "layer order: every include runs downward")
    sys.exit(1 if faults else 0)
