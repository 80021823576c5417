#!/usr/bin/env python3
"""Judges the stretch of the vm32 run in a Direct3D 9 program the overlay knows
nothing of (guest-any-game.sh): SDL2's testsprite2, started through the
unpacked launcher, with keys from xdotool.

    any-game-check.py RESULTS_DIR ZIP CHART_JSON

RESULTS_DIR is the guest's any-game folder (output.txt with every line stamped
by the guest's uptime, steps, results, folder.txt, scores/). Prints one line a
check and, on a failure, "FAILED: what" last; exit status 0 only when all held.
Appends what it measured to RESULTS_DIR/measured ("name value" lines).
"""
import json
import math
import os
import re
import sys
import zipfile

PROGRAM = "testsprite2.exe"
FOLDER = os.environ.get("PW_ANY_GAME_WINDIR", r"Z:\root\any-game")  # moved only for a run outside the machine
DEBUG = re.compile(r':debugstr:OutputDebugString[AW] "(.*)"\s*$')
FPS = re.compile(r"^INFO: ([0-9.]+) frames per second$")
JUDGED = re.compile(r"^(Perfect|Good|Bad|Miss) [-+][\d.]+ ms$")
EXIT_LINE = re.compile(r"^Pulsewick: (\d+) overlay frames in ([\d.]+) s, (\d+) device resets")


class Failed(Exception):
    pass


def check(ok, what):
    print("vm32: any game: %s %s" % ("ok  " if ok else "FAIL", what))
    if not ok:
        raise Failed(what)


def read_lines(path):
    """(stamp, kind, text): kind "debug" for the debugger channel (text unescaped
    of its line end), "test" for the guest script's own notes, else "out"."""
    lines = []
    for raw in open(path, encoding="utf-8", errors="replace"):
        stamp, _, text = raw.rstrip("\n").partition(" ")
        try:
            t = float(stamp)
        except ValueError:
            continue
        m = DEBUG.search(text)
        if m:
            lines.append((t, "debug", re.sub(r"(\\r|\\n)+$", "", m.group(1))))
        elif text.startswith("PW-TEST "):
            lines.append((t, "test", text[len("PW-TEST "):]))
        else:
            lines.append((t, "out", text))
    return lines


def all_perfect_score(notes):
    """300 a note times the multiplier, which the combo raises by one every ten hits, up to 20."""
    return sum(300 * min(combo // 10 + 1, 20) for combo in range(1, notes + 1))


def pairs(path):
    out = {}
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            k, _, v = line.strip().partition(" ")
            out.setdefault(k, []).append(v)
    return out


def judge(r, zip_path, chart_path, measured):
    chart = os.path.splitext(os.path.basename(chart_path))[0]
    notes = len(json.load(open(chart_path, encoding="utf-8"))["notes"])
    results = pairs(os.path.join(r, "results"))
    check("failed" not in results, "the guest's steps all came through (failed: %s)" % ", ".join(results.get("failed", [])))

    # The folder: the zip's content, the other charts taken out, the program and its pictures in.
    with zipfile.ZipFile(zip_path) as z:
        want = {n.rstrip("/") for n in z.namelist()}
    want = {n for n in want if not (n.startswith("PulsewickAssets/maps/") and n.endswith(".json")
                                    and n != "PulsewickAssets/maps/%s.json" % chart)}
    want |= {PROGRAM, "icon.bmp", "sample.bmp"}
    got = {l.strip()[2:] for l in open(os.path.join(r, "folder.txt"), encoding="utf-8") if l.startswith("./")}
    check(got == want, "the game folder holds the zip's content with only the %s chart, and %s with its pictures%s"
          % (chart, PROGRAM, "" if got == want else ": missing %s, extra %s" % (sorted(want - got)[:5], sorted(got - want)[:5])))

    lines = read_lines(os.path.join(r, "output.txt"))
    debug = [(t, s) for t, k, s in lines if k == "debug"]
    notes_of_test = [(t, s) for t, k, s in lines if k == "test"]
    launcher = [s for t, k, s in lines if k == "out" and s.startswith("PulsewickLauncher")]
    print("vm32: any game: launcher said: %s" % (launcher[:2] or "nothing"))
    check(any(s.startswith("PulsewickLauncher: started %s\\%s (process " % (FOLDER, PROGRAM))
              and s.endswith(") with %s\\Pulsewick.dll" % FOLDER) for s in launcher),
          "the launcher started the unpacked %s with the unpacked Pulsewick.dll" % PROGRAM)
    crashes = [s for t, k, s in lines if re.search(r"Unhandled (page fault|exception)|^wine: .*(crash|exception)", s)]
    check(not crashes, "no unhandled exception in the output%s" % (": %s" % crashes[:2] if crashes else ""))

    attached = [(t, s) for t, s in debug if s.startswith("Pulsewick: attached")]
    check(len(attached) == 1 and attached[0][1].startswith("Pulsewick: attached as in any Direct3D 9 game ("),
          "the overlay attached once, as in any Direct3D 9 game: %s" % [s for _, s in attached])
    t_attach = attached[0][0]

    rates = [(t, float(FPS.match(s).group(1))) for t, k, s in lines if k == "out" and FPS.match(s)]
    after = [x for x in rates if x[0] > t_attach]
    check(len(after) >= 2, "the program kept presenting after the attach: %d of its %d frame-rate lines came after it "
          "(%s frames/s)" % (len(after), len(rates), ", ".join("%.2f" % f for _, f in after[:8])))

    # The keys and what they did.
    toggles = [s for _, s in debug if s.startswith("Autoplay: ")]
    check(toggles == ["Autoplay: ON"], "F1 switched autoplay on, once: %s" % toggles)
    loads = [t for t, s in debug if s == "Beatmap::Load called"]
    check(len(loads) == 1, "F2, Right, Right: the chart started once (Beatmap::Load called %d times)" % len(loads))
    judged = [s for t, s in debug if JUDGED.match(s)]
    others = sorted(set(j for j in judged if j != "Perfect +0.0 ms"))
    check(len(judged) == notes and not others, "every one of the chart's %d notes judged once, Perfect at its own time: "
          "%d judgements%s" % (notes, len(judged), ", others: %s" % others[:5] if others else ""))
    score_path = os.path.join(r, "scores", chart + ".json")
    check(os.path.exists(score_path), "the chart's end wrote PulsewickAssets/scores/%s.json" % chart)
    score = json.load(open(score_path, encoding="utf-8"))
    print("vm32: any game: score file %s" % json.dumps(score, sort_keys=True))
    best = all_perfect_score(notes)
    want_score = {"plays": 1, "bestCombo": notes, "bestAccuracy": 100.0, "bestScore": best}
    last = score.get("lastResult", {})
    problems = ["%s is %r, expected %r" % (k, score.get(k), v) for k, v in want_score.items() if score.get(k) != v]
    problems += ["lastResult.%s is %r, expected %r" % (k, last.get(k), v)
                 for k, v in (("combo", notes), ("accuracy", 100.0), ("score", best)) if last.get(k) != v]
    if not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d", str(last.get("date", ""))):
        problems.append("lastResult.date %r is not YYYY-MM-DD HH:MM" % last.get("date"))
    check(not problems, "a perfect score file: plays 1, accuracy 100.0, combo %d, score %d%s"
          % (notes, best, ": " + "; ".join(problems) if problems else ""))

    # Ended by its own quit, with the overlay's count at a normal exit.
    check(results.get("launcher_rc") == ["0"], "Escape ended the program and the launcher (--wait) returned its exit "
          "code 0 (got %s)" % results.get("launcher_rc"))
    counted = [(t, s) for t, s in debug if EXIT_LINE.match(s)]
    check(len(counted) == 1, "the overlay said its count once at the program's exit: %s" % [s for _, s in counted])
    t_exit, m = counted[0][0], EXIT_LINE.match(counted[0][1])
    overlay, span, resets = int(m.group(1)), float(m.group(2)), int(m.group(3))

    # Once per presented frame. Each of the program's lines gives its rate since the line before
    # (the first: since its loop began, after the start), printed after a present. All presents
    # after the attach line were hooked: at least the frames of the windows that began after it.
    # At most those, the whole window the attach fell in, and the frames after the last line (the
    # quit came right after one) at the fastest of the last two rates. One present counted twice
    # doubles the count; a missed present type loses them.
    t_start = min([t for t, s in notes_of_test if s == "started"] or [lines[0][0]])
    before = [t for t, _ in rates if t <= t_attach]
    edges = [before[-1] if before else t_start] + [t for t, _ in after]
    window_frames = [f * (edges[i + 1] - edges[i]) for i, (_, f) in enumerate(after)]
    surely_after = sum(window_frames[1:])
    around_attach = window_frames[0]
    tail = math.ceil(max(f for _, f in after[-2:]) * max(0.0, t_exit - after[-1][0])) + 1
    low, high = 0.9 * surely_after - 2, 1.1 * (surely_after + around_attach + tail) + 2
    ok = low <= overlay <= high
    check(ok, "the overlay ran once per presented frame: %d overlay frames in %.2f s; the program drew %.0f frames in "
          "the %d windows after the attach, %.0f in the window of the attach, at most %d after its last line: "
          "allowed %.0f to %.0f" % (overlay, span, surely_after, len(after) - 1, around_attach, tail, low, high))
    program_rate = sorted(f for _, f in after)[len(after) // 2]
    measured += [("overlay_frames", overlay), ("overlay_seconds", span), ("overlay_frames_per_s", "%.2f" % (overlay / span if span else 0)),
                 ("device_resets", resets), ("program_frames_after_attach", "%.0f" % surely_after),
                 ("program_frames_per_s_median", "%.2f" % program_rate), ("frame_rate_lines", len(rates))]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    r, zip_path, chart_path = sys.argv[1:]
    measured = []
    try:
        if not os.path.exists(os.path.join(r, "output.txt")):
            raise Failed("the guest left no any-game/output.txt (did guest-any-game.sh run?)")
        judge(r, zip_path, chart_path, measured)
    except Failed as e:
        print("FAILED: %s" % e)
        return 1
    except (OSError, ValueError, KeyError, IndexError) as e:
        print("FAILED: the results could not be read: %r" % e)
        return 1
    finally:
        with open(os.path.join(r, "measured"), "w", encoding="utf-8") as f:
            for k, v in measured:
                f.write("%s %s\n" % (k, v))
    return 0


if __name__ == "__main__":
    sys.exit(main())
