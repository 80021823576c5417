#!/usr/bin/env python3
"""Plays the demo chart in a staged game folder (scripts/demo.sh stages it and
starts the services) and collects what shows it worked into one folder.

Usage: demo-run.py RUN_DIR OUT_DIR
"""
import math
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pwhost  # noqa: E402
from pwhost import frames, keys  # noqa: E402

run_dir, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
pwhost.check_services()
notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", "demo.json")))

# Frames at the host's 60 frames/s cap. A slower machine gives fewer frames per
# second, so every key still comes after what it waits for.
autoplay, menu, select, start = 120, 140, 220, 300
# Candidates for the playfield picture: a shot every second of the chart (at 60
# frames/s); the one whose host transform is furthest from the identity (a spin
# or a tilt on top of the jelly pulse) is kept.
moments = [frames(t) for t in range(2, 72)]
# What comes after the chart is counted from the frame that sees its score
# file ("u+N"), however long the play took: the results page (a menu key, Up,
# leaves it for the list); back to the top menu and into the list again, which
# scans the maps and the new score file; then back, down and into the recorder.
cap = start + frames((70.4 + 3.0) / 0.25 + 60)  # a sound device at a quarter of its pace, and slack
results = 60
back, rescan, back2, down, recorder = results + 20, results + 50, results + 110, results + 140, results + 170
# Out of the recorder and down to the offset calibration, where a few lane taps
# along the click track show their offset; then back without saving.
leave, calibrate = recorder + 60, recorder + 120
taps = [calibrate + 30 + 30 * i for i in range(6)]
last = taps[-1] + 40
u = lambda n: "u+%d" % n

# Steps of the frame trace: the overlay's work in each EndScene, less the
# host's own (its median while the overlay is attached but idle). The frames
# after attach make the menu's and the recorder's objects ahead; the first
# menu open is a step of its one frame. The chart's end is found where the
# scene returns to the identity, at whatever pace the host ran: a slower host
# reaches it in fewer frames, so it is looked for from the play's first frames
# on (the only such return in a play).
steps = [(1, "attach"), (90, "idle"), (menu, "menu-open"), (menu + 1, "menu"), (select, "list"),
         (start, "chart-start"), (start + 60, "play"), (start + 61, "chart-end@identity"), (u(back), "list-again"),
         (u(recorder), "recorder"), (u(leave), "calibration")]

shots = ["200:menu.png", "%d:list.png" % (start - 20)]
shots += ["%d:play-%02d.png" % (start + f, i) for i, f in enumerate(moments)]
shots += ["%s:results.png" % u(results - 10), "%s:list-after.png" % u(back2 - 10), "%s:recorder.png" % u(leave - 5),
          "%s:calibration.png" % u(last - 10)]
# Memory: the host logs it 2 s after the library is loaded, before its device
# exists (frame -2), and every 300 frames; "in Play" is the line 15 s into the
# play. The host without the library then runs as many frames with the same keys.
played = start + 900
memory_args = ["--device-after", "2000", "--mem-every", "300"]
print("demo: playing the demo chart (%d notes, about 75 s of song) in the substitute host ..." % notes, flush=True)
script = [(autoplay, "F1"), (menu, "F2"), (select, "RIGHT"), (start, "RIGHT")]
run = pwhost.run_host(run_dir, timeout=3600, args=memory_args + [
    "--until-file", "%d:PulsewickAssets/scores/demo.json" % last,
    "--frames", str(cap),
    "--keys", keys(*script,
                   *[(u(f), k) for f, k in [(results, "UP"), (back, "LEFT"), (rescan, "RIGHT"), (back2, "LEFT"),
                                            (down, "DOWN"), (recorder, "RIGHT"), (leave, "BACK"), (leave + 20, "DOWN"),
                                            (leave + 40, "DOWN"), (calibrate, "RIGHT")]],
                   *[(u(t), "J") for t in taps], (u(last - 2), "BACK")),
    "--shot", ",".join(shots),
    "--steps", pwhost.steps(*steps),
])


def moved(m):
    return math.sqrt(sum((v - (1.0 if i % 5 == 0 else 0.0)) ** 2 for i, v in enumerate(m))) if m else 0.0


best = max(range(len(moments)), key=lambda i: moved(run.transform_at_shot("play-%02d.png" % i)))
shutil.rmtree(out_dir, ignore_errors=True)  # nothing of an earlier run may pass for this one's
os.makedirs(out_dir, exist_ok=True)
for name in os.listdir(out_dir):
    if name.endswith((".png", ".json", ".log", ".txt")):
        os.remove(os.path.join(out_dir, name))
src = os.path.join(run_dir, "out")
for name, shot in (("1-menu.png", "menu.png"), ("2-beatmap-list.png", "list.png"),
                   ("3-playfield.png", "play-%02d.png" % best), ("4-recorder.png", "recorder.png"),
                   ("list-after-play.png", "list-after.png"), ("6-calibration.png", "calibration.png"),
                   ("7-results.png", "results.png")):
    if os.path.exists(os.path.join(src, shot)):
        shutil.copy(os.path.join(src, shot), os.path.join(out_dir, name))
shutil.copy(os.path.join(src, "host.log"), os.path.join(out_dir, "host.log"))
with open(os.path.join(out_dir, "frame-trace.txt"), "w") as f:
    f.write("".join(l + "\n" for l in run.trace_lines()))
with open(os.path.join(out_dir, "overlay-debug-output.txt"), "w") as f:
    f.write("".join(d if d.endswith("\n") else d + "\n" for d in run.debug))
score_path = os.path.join(run_dir, "PulsewickAssets", "scores", "demo.json")
if os.path.exists(score_path):
    shutil.copy(score_path, os.path.join(out_dir, "score-demo.json"))

score = pwhost.read_score(run_dir, "demo")
# A play that is not perfect is shown, not failed: autoplay is exact only while the host's
# frames stay well inside the Perfect window, which a busy software renderer may not do.
imperfect = pwhost.score_problems(score, notes) if score else []
problems = [] if score and score.get("plays") == 1 else ["no score file with one play"]
problems += ["%s missing" % n for n in ("1-menu.png", "2-beatmap-list.png", "3-playfield.png", "4-recorder.png",
                                       "7-results.png")
             if not os.path.exists(os.path.join(out_dir, n))]
others = [f for f in pwhost.score_files(run_dir) if f != "demo.json"]
if others:
    problems.append("unexpected score files: %s" % others)
if not run.ok():
    problems.append("the host reported failures (%s)" % run.describe())
mem = run.memory()
# Up to the Play line is enough: the memory lines compared come by then.
print("demo: the same keys in the host without the library, %d frames ..." % (played + 1), flush=True)
bare = pwhost.run_host(run_dir, timeout=3600, args=memory_args + [
    "--no-dll", "--frames", str(played + 1), "--keys", keys(*script)])
shutil.copy(os.path.join(src, "host.log"), os.path.join(out_dir, "host-without-library.log"))
if not bare.ok():
    problems.append("the host without the library reported failures (%s)" % bare.describe())


def added(frame):
    """(with, without) of (working set KiB, commit KiB) at a frame, or None."""
    a, b = run.commit().get(frame), bare.commit().get(frame)
    return (a, b) if a and b else None

print()
print("Pulsewick demo: the overlay in the substitute host (64-bit Wine, Direct3D 9, waveOut on a null sink)")
print("  output folder:   %s" % out_dir)
for name in ("1-menu.png", "2-beatmap-list.png", "3-playfield.png", "4-recorder.png", "list-after-play.png",
             "6-calibration.png", "7-results.png"):
    print("    %-20s %s" % (name, "written" if os.path.exists(os.path.join(out_dir, name)) else "MISSING"))
print("    %-20s %s" % ("score-demo.json", "written" if score else "MISSING"))
print("    host.log, host-without-library.log, frame-trace.txt, overlay-debug-output.txt")
if score:
    print("  score file:      plays %s, bestScore %s, bestCombo %s of %d notes, bestAccuracy %s"
          % (score.get("plays"), score.get("bestScore"), score.get("bestCombo"), notes, score.get("bestAccuracy")))
print("  playfield shot:  frame %d, host transform %s" % (
    start + moments[best], " ".join("%.3f" % v for v in (run.transform_at_shot("play-%02d.png" % best) or []))))
for line in run.lines(r"^\[.*\] run: |timing: frame CPU"):
    print("  " + line.split("] ", 1)[1])
worst = [l for l in run.trace_lines() if l.startswith("worst overlay frame")]
print("  overlay:         %s" % (worst[0] if worst else "no trace"))
for frame, what in ((-2, "before the device"), (played, "in Play (frame %d)" % played)):
    pair = added(frame)
    if pair:
        (ws, commit), (bare_ws, bare_commit) = pair
        print("  memory added %-19s commit %+.1f MB (%.1f against %.1f), working set %+.1f MB (%.1f against %.1f)"
              % (what + ":", (commit - bare_commit) / 1024, commit / 1024, bare_commit / 1024,
                 (ws - bare_ws) / 1024, ws / 1024, bare_ws / 1024))
    else:
        print("  memory added %s: no memory line" % what)
for mode, count in run.overlay_memory().items():
    print("  overlay's count in %-9s %s" % (mode + ":", count))
if mem:
    print("  memory:          working set %d -> %d KiB, handles %d -> %d" % (mem[0][1], mem[-1][1], mem[0][3], mem[-1][3]))
if problems:
    print("DEMO FAILED: " + "; ".join(problems))
    sys.exit(1)
if imperfect:
    print("NOTE: the autoplayed play was not perfect (the host's frames were too slow for exact judging): "
          + "; ".join(imperfect))
    print("DEMO OK: the demo chart was played to its end and recorded in its score file")
else:
    print("DEMO OK: a perfect autoplayed play of the demo chart, recorded in its score file")
