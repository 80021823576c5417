#!/usr/bin/env python3
"""End-to-end runs of the overlay in the substitute host (win64 lane): the real
Direct3D 9 device under Xvfb, real audio output into a PulseAudio null sink,
keys through SendInput. Each case stages its own game folder, plays through the
host's key script and checks what the overlay left behind.

Usage: e2e_test.py CASE BIN_DIR WORK_DIR
       (CASE: autoplay, autoplay_12fps, menu_key, reset, recorder, load_failure, names, frame_trace)
"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pwhost  # noqa: E402
from pwhost import frames, keys  # noqa: E402

# Key and screenshot frames. The host caps at 60 frames/s, and song time runs
# in real time: on a loaded machine there are fewer frames per second, so a
# frame planned at 60 frames/s comes later in the song, never earlier. Hence
# "the chart has ended" is planned in seconds at 60 frames/s, and "still
# playing" a few frames after the start.
# The overlay is opened well after the start-up thread has attached (about
# 1.1 s after the library loads).
T_OPEN = 120
EARLY = 45  # frames after a chart's start: still within its first seconds
# A chart's song runs at its sound device's pace, not the wall clock's: Wine's
# output into the null sink played 0.88 to 0.93 s of sound per second with
# other builds running, 0.48 with a build beside the test (it loses time at
# every underrun). A play runs until its score file exists, and at most as long
# as a device at a quarter of its speed would take.
SLOWEST_DEVICE = 0.25


def until_score(stem, fps=60):
    """--until-file: the run ends a second after the chart's end wrote its score."""
    return ["--until-file", "%d:PulsewickAssets/scores/%s.json" % (frames(1.0, fps), stem)]

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def common_checks(run, first_key_frame):
    check(run.ok(), "host ran without failures (%s)" % run.describe())
    hook = run.lines(r"hook: EndScene of the device table slot redirected")
    hook_frame = int(hook[0].split("frame ")[1].split(":")[0]) if hook else None
    check(hook_frame is not None and hook_frame < first_key_frame,
          "the overlay hooked the device before the first key (frame %s < %d)" % (hook_frame, first_key_frame))
    check(not run.lines(r"DISAGREES"), "every SendInput key was seen by GetAsyncKeyState")


def pace(run):
    """How fast the host ran: autoplay's judging is exact only with frames well
    inside the Perfect window, so a failed perfect play says it."""
    fr = run.summary("frame CPU time")
    rate = run.lines(r"\] run: ")
    return "host %s; frame p99 %.1f ms" % (rate[0].split("(")[-1].rstrip(")") if rate else "?", fr["p99"] if fr else -1)


def audio_report(run):
    """The audio engine's lines on the song (dry spells, decoding's end, the
    output's pace): shown with every real-time play, passed or failed."""
    for d in run.debug:
        if d.startswith("audio: "):
            print("      " + d.strip())


def is_identity(m):
    return m is not None and all(abs(v - (1.0 if i % 5 == 0 else 0.0)) < 1e-6 for i, v in enumerate(m))


def image_diff(run_dir, a, b, box=None):
    ia = pwhost.read_png(os.path.join(run_dir, "out", a))
    ib = pwhost.read_png(os.path.join(run_dir, "out", b))
    box = box or (0, 0, ia.width, ia.height)
    return pwhost.mean_difference(ia.region(*box), ib.region(*box))


# ---- cases ----

def case_autoplay(bin_dir, work):
    """F1, F2, Right, Right: short.json plays to its end under autoplay, the
    menu returns and the score file holds a perfect play."""
    run_dir = os.path.join(work, "autoplay")
    pwhost.stage(run_dir, bin_dir, maps=["short"])
    notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", "short.json")))
    start = T_OPEN + 100
    end = start + frames((17.2 + 3.0) / SLOWEST_DEVICE + 2.0)  # last note, the end countdown, slack
    run = pwhost.run_host(run_dir, until_score("short") + [
        "--frames", str(end + 10),
        "--keys", keys((T_OPEN, "F1"), (T_OPEN + 20, "F2"), (T_OPEN + 50, "RIGHT"), (start, "RIGHT")),
        "--shot", "%d:list.png,%d:play.png,end:after.png" % (start - 20, start + EARLY),
    ])
    common_checks(run, T_OPEN)
    audio_report(run)
    check(any(d.startswith("Autoplay: ON") for d in run.debug), "debugger output says Autoplay: ON")
    check(pwhost.score_files(run_dir) == ["short.json"], "one score file, short.json: %s" % pwhost.score_files(run_dir))
    problems = pwhost.score_problems(pwhost.read_score(run_dir, "short"), notes)
    check(not problems, "score file: plays 1, accuracy 100.0, bestCombo %d (the chart's notes), all-Perfect score%s"
          % (notes, ": " + "; ".join(problems) + " (" + pace(run) + ")" if problems else ""))
    check(not is_identity(run.transform_at_shot("play.png")), "the dance moves the scene mid-chart")
    check(is_identity(run.transform_at_shot("after.png")), "the transform is the identity again after the chart")
    # The list comes back as it was left (it is scanned again only from the top
    # menu), and looks nothing like the playfield.
    same, other = image_diff(run_dir, "list.png", "after.png"), image_diff(run_dir, "play.png", "after.png")
    check(same < 2.0 and other > 10.0,
          "the menu returns: after vs list %.2f, after vs playfield %.2f (mean abs difference)" % (same, other))


def case_autoplay_12fps(bin_dir, work):
    """The demo chart (70 s, 146 notes, tempo changes) under autoplay with the
    host capped at 12 frames/s: frames 83 ms apart step over whole judge
    windows, and still every note is pressed at its own time and Perfect."""
    fps = 12
    run_dir = os.path.join(work, "autoplay_12fps")
    pwhost.stage(run_dir, bin_dir, maps=["demo"])
    notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", "demo.json")))
    t_open = frames(2.0, fps)
    start = t_open + frames(2.0, fps)
    end = start + frames((70.4 + 3.0) / SLOWEST_DEVICE + 2.0, fps)
    run = pwhost.run_host(run_dir, until_score("demo", fps) + [
        "--fps", str(fps),
        "--frames", str(end + frames(1.0, fps)),
        "--keys", keys((t_open, "F1"), (t_open + 3, "F2"), (t_open + 8, "RIGHT"), (start, "RIGHT")),
        "--shot", "%d:play.png" % (start + frames(10.0, fps)),
    ])
    common_checks(run, t_open)
    audio_report(run)
    judged = [d for d in run.debug if d.endswith(" ms")]
    check(len(judged) == notes and all(d == "Perfect +0.0 ms" for d in judged),
          "every note judged once, Perfect at its own time: %d lines for %d notes, others: %s"
          % (len(judged), notes, sorted(set(d for d in judged if d != "Perfect +0.0 ms"))[:5]))
    problems = pwhost.score_problems(pwhost.read_score(run_dir, "demo"), notes)
    check(not problems, "score file: a perfect play of %d notes%s"
          % (notes, ": " + "; ".join(problems) + " (" + pace(run) + ")" if problems else ""))


def case_menu_key(bin_dir, work):
    """F2 during a play returns to the menu at once and records nothing."""
    run_dir = os.path.join(work, "menu_key")
    pwhost.stage(run_dir, bin_dir, maps=["short"])
    start = T_OPEN + 100
    leave = start + EARLY + 10
    run = pwhost.run_host(run_dir, [
        # past the moment at which the chart would have ended by itself
        "--frames", str(start + frames(17.2 + 3.0 + 3.0)),
        "--keys", keys((T_OPEN, "F1"), (T_OPEN + 20, "F2"), (T_OPEN + 50, "RIGHT"), (start, "RIGHT"), (leave, "F2")),
        "--shot", "%d:list.png,%d:play.png,%d:left.png" % (start - 20, leave - 10, leave + 10),
    ])
    common_checks(run, T_OPEN)
    check(not is_identity(run.transform_at_shot("play.png")), "the chart was playing before the menu key")
    check(is_identity(run.transform_at_shot("left.png")), "the menu key put the transform back to the identity")
    same = image_diff(run_dir, "list.png", "left.png")
    check(same < 2.0, "the beatmap list is shown after the menu key (difference to the list %.2f)" % same)
    check(pwhost.score_files(run_dir) == [], "no score file written: %s" % pwhost.score_files(run_dir))


def lane_x(width, lane):
    return width / 2 - 350 + 140 * lane


def case_reset(bin_dir, work):
    """A device Reset mid-chart: the overlay keeps drawing, with its notes,
    judgement and digits after it as before it, and the chart completes."""
    run_dir = os.path.join(work, "reset")
    pwhost.stage(run_dir, bin_dir, maps=["short"])
    # The host capped at 10 frames/s, which any machine here keeps: the reset
    # and its screenshots fall where they are planned in the song, at 6 s
    # (notes fall from 3.4 s to 17.1 s), and a slower machine only moves them
    # later (at 5 frames/s to 12 s), still among falling notes and judgements.
    fps = 10
    start = T_OPEN + 100
    reset = start + frames(6.0, fps)
    end = start + frames((17.2 + 3.0) / SLOWEST_DEVICE + 2.0, fps)
    run = pwhost.run_host(run_dir, until_score("short", fps) + [
        "--fps", str(fps),
        "--frames", str(end + frames(2, fps)),
        "--keys", keys((T_OPEN, "F1"), (T_OPEN + 20, "F2"), (T_OPEN + 50, "RIGHT"), (start, "RIGHT")),
        "--shot", "%d:off.png,%d:before.png,%d:after.png" % (T_OPEN - 10, reset - 5, reset + 10),
        "--reset", str(reset),
    ])
    common_checks(run, T_OPEN)
    check(any("reset to" in l and "D3D_OK" in l for l in run.lines(r"frame %d: reset" % reset)),
          "the host's Reset at frame %d returned D3D_OK" % reset)
    off = pwhost.read_png(os.path.join(run_dir, "out", "off.png"))
    before = pwhost.read_png(os.path.join(run_dir, "out", "before.png"))
    after = pwhost.read_png(os.path.join(run_dir, "out", "after.png"))
    w, h = off.width, off.height
    boxes = [("landing target %d" % i, (lane_x(w, i) - 45, h - 160 - 45, lane_x(w, i) + 45, h - 160 + 45))
             for i in range(6)]
    boxes += [("judgement", (w / 2 - 120, 0.18 * h - 30, w / 2 + 120, 0.18 * h + 30)),
              ("score digits", (w / 2 - 90, 0.94 * h - 12, w / 2 + 90, 0.94 * h + 12))]
    for name, box in boxes:
        drawn_before = pwhost.mean_difference(off.region(*box), before.region(*box))
        drawn_after = pwhost.mean_difference(off.region(*box), after.region(*box))
        check(drawn_before > 20 and drawn_after > 20,
              "%s drawn before and after the reset (difference to the host alone %.1f, %.1f)"
              % (name, drawn_before, drawn_after))
    # Falling notes: the lanes above the landing line hold note images again.
    above = (lane_x(w, 0) - 60, 40, lane_x(w, 5) + 60, h - 160 - 70)
    moved = pwhost.mean_difference(off.region(*above), after.region(*above))
    check(moved > 20, "falling notes drawn after the reset (difference to the host alone %.1f)" % moved)
    score = pwhost.read_score(run_dir, "short")
    check(score is not None and score.get("plays") == 1, "the chart completed and recorded its play: %r" % score)


def case_recorder(bin_dir, work):
    """A recording (Enter, six lane presses, F4) writes a beatmap that the next
    scan lists and that plays under autoplay to a score file of its own."""
    run_dir = os.path.join(work, "recorder")
    pwhost.stage(run_dir, bin_dir, maps=[], sets=["Recorder.AudioPath=PulsewickAssets/songs/short.mp3"])
    lane_keys = ["U", "J", "K", "I", "L", "O"]  # SlowSpin, Left, Down, Up, Right, QuickSpin
    record = T_OPEN + 100
    presses = [record + 30 + 15 * i for i in range(6)]
    stop = presses[-1] + 30
    start = stop + 120
    end = start + frames(12.0)
    run = pwhost.run_host(run_dir, [
        "--frames", str(end),
        "--keys", keys((T_OPEN, "F2"), (T_OPEN + 20, "DOWN"), (T_OPEN + 40, "RIGHT"), (record, "ENTER"),
                       *[(f, k) for f, k in zip(presses, lane_keys)], (stop, "F4"),
                       (stop + 30, "F1"), (stop + 50, "UP"), (stop + 70, "RIGHT"), (start, "RIGHT")),
        "--shot", "%d:recorder.png,%d:list.png" % (record - 10, start - 10),
    ])
    common_checks(run, T_OPEN)
    path = os.path.join(run_dir, "PulsewickAssets", "maps", "output.json")
    if not check(os.path.exists(path), "the recording wrote maps/output.json"):
        return
    try:
        notes = pwhost.chart_notes(path)
    except ValueError as e:
        check(False, "maps/output.json parses: %s" % e)
        return
    check([n.get("lane") for n in notes] == [0, 1, 2, 3, 4, 5],
          "one note per lane press, in order: %s" % [n.get("lane") for n in notes])
    times = [n.get("time") for n in notes]
    # 120 BPM, quarter beats: every time on the 0.125 s grid, rising, inside the song.
    on_grid = all(isinstance(t, float) and abs(t / 0.125 - round(t / 0.125)) < 1e-6 for t in times)
    rising = all(a < b for a, b in zip(times, times[1:]))
    check(on_grid and rising and 0.25 <= times[0] and times[-1] < 19.0,
          "note times snapped to 1/4 beat at 120 BPM, rising: %s" % times)
    check(pwhost.score_files(run_dir) == ["output.json"], "the recorded chart was played from the list: %s"
          % pwhost.score_files(run_dir))
    # That it plays is the point here; exact autoplay judging is the autoplay case's.
    score = pwhost.read_score(run_dir, "output")
    check(score is not None and score.get("plays") == 1 and 0 <= score.get("bestCombo", -1) <= len(notes),
          "its score file records one play: %r (%s)" % (score, pace(run)))


def case_load_failure(bin_dir, work):
    """Two charts that cannot start, a malformed one and one whose song is
    missing: each stays in the list, shows its reason for two seconds and
    records nothing, however long the overlay runs on."""
    run_dir = os.path.join(work, "load_failure")
    pwhost.stage(run_dir, bin_dir, maps=[])
    maps = os.path.join(run_dir, "PulsewickAssets", "maps")
    with open(os.path.join(maps, "a-broken.json"), "w") as f:
        f.write('{"title": "Broken", "bpm": 120, "offset": 0, "audio": 7}')
    with open(os.path.join(maps, "b-nosong.json"), "w") as f:
        f.write('{"title": "No song", "bpm": 120, "offset": 0, "audio": "PulsewickAssets/songs/none.mp3",'
                ' "notes": [{"time": 1.0, "lane": 1}]}')
    first, second = T_OPEN + 60, T_OPEN + 60 + frames(3.0)
    end = second + frames(5.0)  # past the three seconds after which a play would have ended
    run = pwhost.run_host(run_dir, [
        "--frames", str(end + 10),
        "--keys", keys((T_OPEN, "F2"), (T_OPEN + 30, "RIGHT"), (first, "RIGHT"), (second - 20, "DOWN"),
                       (second, "RIGHT")),
        "--shot", "%d:list.png,%d:first.png,%d:second.png,%d:end.png" % (first - 5, first + 10, second + 10, end),
    ])
    common_checks(run, T_OPEN)
    check("Beatmap file malformed\n" in run.debug
          and "AUDIO LOAD FAILED: PulsewickAssets/songs/none.mp3 (missing)\n" in run.debug,
          "the debugger messages of both failures: %s" % [d for d in run.debug if "FAIL" in d or "malformed" in d])
    check(pwhost.score_files(run_dir) == [], "no score file written: %s" % pwhost.score_files(run_dir))
    check(is_identity(run.transform_at_shot("end.png")), "the dance never moved the scene")
    shots = {n: pwhost.read_png(os.path.join(run_dir, "out", n + ".png")) for n in ("list", "first", "second", "end")}
    w = shots["list"].width
    notice = (w - 420, 60, w, 100)
    red = lambda img: sum(1 for y in range(notice[1], notice[3]) for x in range(notice[0], notice[2])
                          if (lambda p: p[0] > 180 and p[1] < 120 and p[2] < 100)(img.pixel(x, y)))
    counts = {n: red(img) for n, img in shots.items()}
    check(counts["first"] > 30 and counts["second"] > 30 and counts["list"] == 0 and counts["end"] == 0,
          "each reason drawn in red at the top right, gone two seconds later (red pixels %s)" % counts)
    # Still the list: the rows under the notice look as before the first failure.
    rows = (0, 130, w // 2, 400)
    check(pwhost.mean_difference(shots["list"].region(*rows), shots["first"].region(*rows)) < 2.0,
          "the beatmap list stays after a failed start")


# ---- names in any script, on a Western (code page 1252) prefix ----

HEART = "\u30cf\u30fc\u30c8\u30d3\u30fc\u30c8"  # ハートビート
FIR = "\u0401\u043b\u043a\u0430"  # Ёлка
NAMED_TITLES = {HEART: HEART, FIR: FIR + " Caf\u00e9"}


def as_code_page_1252(text):
    """What the narrow (ANSI) calls make of a title on a Western system."""
    return text.encode("cp1252", errors="replace").decode("cp1252")


def stage_named_charts(run_dir, bin_dir, titles, sets=()):
    """Two charts named in Japanese and in Cyrillic, each with the short chart's
    notes, the first with its song under a Japanese name; `titles` maps each
    chart's stem to the title it shows. The settings file is saved as UTF-16
    with a byte-order mark, the only form that holds such names on a Western
    system."""
    pwhost.stage(run_dir, bin_dir, maps=[], sets=["Display.FallbackFont=WenQuanYi Micro Hei"] + list(sets))
    assets = os.path.join(run_dir, "PulsewickAssets")
    short = json.load(open(os.path.join(pwhost.ROOT, "assets", "PulsewickAssets", "maps", "short.json"), "rb"))
    shutil.copy(os.path.join(assets, "songs", "short.mp3"), os.path.join(assets, "songs", HEART + ".mp3"))
    for stem, song in ((HEART, "PulsewickAssets/songs/" + HEART + ".mp3"), (FIR, "PulsewickAssets/songs/short.mp3")):
        chart = dict(short, title=titles[stem], audio=song)
        with open(os.path.join(assets, "maps", stem + ".json"), "wb") as f:
            f.write(json.dumps(chart, ensure_ascii=False, indent=4).encode("utf-8"))
    ini = os.path.join(run_dir, "Pulsewick.ini")
    text = open(ini, "rb").read().decode("utf-8")
    with open(ini, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))


def title_rect(width, row):
    """The "artist - title" line of a list row, with room for the selected row's growth."""
    top = 150 + 110 * row
    return (110, top - 12, width, top + 32)


# Two charts and a recording take minutes of frames at 60 frames/s; capped at
# 20, a busy machine still keeps up, and the plan stays in seconds.
NAMES_FPS = 20


def at(seconds):
    return frames(seconds, NAMES_FPS)


def list_shot(bin_dir, run_dir, titles):
    """A run that only opens the list and takes its picture."""
    stage_named_charts(run_dir, bin_dir, titles)
    shot = at(2.0 + 0.8 + 2.5)
    args = ["--fps", str(NAMES_FPS), "--frames", str(shot + 5), "--keys", keys((at(2.0), "F2"), (at(2.8), "RIGHT")),
            "--shot", "%d:list.png" % shot]
    run = pwhost.run_host(run_dir, args)
    if not run.log:  # the host did not start at all (seen once under Wine on a loaded machine): once more
        print("note  reference host did not start (%s); starting it again" % run.describe())
        run = pwhost.run_host(run_dir, args)
    check(run.ok(), "reference list ran (%s)" % run.describe())
    return pwhost.read_png(os.path.join(run_dir, "out", "list.png"))


def case_names(bin_dir, work):
    """Charts named ハートビート.json (song ハートビート.mp3) and Ёлка.json are
    listed, drawn in their own scripts, played under autoplay to score files
    under their own names, and the first is recorded over by the recorder with
    Japanese settings; every file keeps its name, in UTF-8, on disk."""
    run_dir = os.path.join(work, "names")
    recorded = {"Title": HEART + "\u30fb\u9332\u97f3", "Artist": "\u0410\u0440\u0442\u0438\u0441\u0442 Zo\u00eb",
                "DifficultyName": "\u96e3\u3057\u3044"}
    stage_named_charts(run_dir, bin_dir, NAMED_TITLES, sets=[
        "Recorder.AudioPath=PulsewickAssets/songs/" + HEART + ".mp3", "Recorder.OutputName=" + HEART,
        "Recorder.BPM=140"] + ["Metadata.%s=%s" % kv for kv in recorded.items()])
    notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", FIR + ".json")))
    t_open = at(2.0)
    shot = t_open + at(0.8 + 2.5)
    start1 = shot + at(0.5)
    end1 = start1 + at(17.2 + 3.0 + 2.0)
    start2 = end1 + at(1.0)
    end2 = start2 + at(17.2 + 3.0 + 2.0)
    record = end2 + at(4.0)
    lane_keys = ["U", "J", "K", "I", "L", "O"]
    presses = [record + at(1.0 + 0.5 * i) for i in range(6)]
    stop = presses[-1] + at(1.0)
    after = stop + at(5.0)
    run = pwhost.run_host(run_dir, [
        "--fps", str(NAMES_FPS),
        "--frames", str(after + 5),
        "--keys", keys((t_open, "F1"), (t_open + at(0.3), "F2"), (t_open + at(0.8), "RIGHT"), (start1, "RIGHT"),
                       (end1, "DOWN"), (start2, "RIGHT"),
                       (end2, "F1"), (end2 + at(1.0), "LEFT"), (end2 + at(2.0), "DOWN"), (end2 + at(3.0), "RIGHT"),
                       (record, "ENTER"), *[(f, k) for f, k in zip(presses, lane_keys)], (stop, "F4"),
                       (stop + at(1.5), "UP"), (stop + at(2.5), "RIGHT")),
        "--shot", "%d:list.png,%d:after.png" % (shot, after),
    ])
    common_checks(run, t_open)
    failed = [d.strip() for d in run.debug if "FAIL" in d or "failed" in d or "malformed" in d]
    check(not failed, "every chart and song opened: %s" % failed)

    # Names on disk: exactly these, UTF-8 bytes.
    assets = os.path.join(run_dir, "PulsewickAssets").encode()
    maps = sorted(os.listdir(os.path.join(assets, b"maps")))
    want_maps = sorted([(HEART + ".json").encode("utf-8"), (FIR + ".json").encode("utf-8")])
    check(maps == want_maps, "maps/ holds %s: %s" % ([m.decode() for m in want_maps], maps))
    scores = sorted(os.listdir(os.path.join(assets, b"scores")))
    aside = [n for n in scores if n.startswith((HEART + ".replaced-").encode("utf-8"))]
    check(scores == sorted([(FIR + ".json").encode("utf-8")] + aside) and len(aside) == 1,
          "scores/ holds %s.json and the recorded-over chart's scores set aside as %s.replaced-*.json: %s"
          % (FIR, HEART, scores))
    problems = pwhost.score_problems(pwhost.read_score(run_dir, FIR), notes)
    check(not problems, "%s.json: one perfect autoplayed play%s" % (FIR, ": " + "; ".join(problems) + " (" + pace(run) + ")" if problems else ""))
    if aside:
        with open(os.path.join(assets, b"scores", aside[0]), "rb") as f:
            problems = pwhost.score_problems(json.loads(f.read().decode("utf-8")), notes)
        check(not problems, "%s: one perfect autoplayed play%s"
              % (aside[0].decode(), ": " + "; ".join(problems) + " (" + pace(run) + ")" if problems else ""))

    # The recording replaced the Japanese chart, its texts whole.
    path = os.path.join(run_dir, "PulsewickAssets", "maps", HEART + ".json")
    chart = json.loads(open(path, "rb").read().decode("utf-8"))
    got = {k: chart.get(k[0].lower() + k[1:]) for k in recorded}
    check(got == recorded and chart.get("audio") == "PulsewickAssets/songs/" + HEART + ".mp3",
          "the recorded beatmap keeps the settings' texts: %s, audio %s" % (got, chart.get("audio")))
    check([n.get("lane") for n in chart.get("notes", [])] == [0, 1, 2, 3, 4, 5],
          "the recording's six presses: %s" % [n.get("lane") for n in chart.get("notes", [])])

    # Titles drawn in their own script: each title line differs from what the
    # narrow calls would have drawn (question marks) and from characters that
    # no font has (missing-glyph boxes), in runs that list the same files.
    shots = {"own": pwhost.read_png(os.path.join(run_dir, "out", "list.png")),
             "question marks": list_shot(bin_dir, os.path.join(work, "names-ansi"),
                                         {k: as_code_page_1252(v) for k, v in NAMED_TITLES.items()}),
             "missing glyphs": list_shot(bin_dir, os.path.join(work, "names-missing"),
                                         {k: "\u0378" * len(v.split()[0]) + v[len(v.split()[0]):]
                                          for k, v in NAMED_TITLES.items()})}
    w = shots["own"].width

    def differing(a, b):  # pixels of which some channel differs clearly; the renders are otherwise exact
        return sum(1 for p, q in zip(a, b) if max(abs(x - y) for x, y in zip(p, q)) > 60)

    for row in (0, 1):
        rect = title_rect(w, row)
        own = shots["own"].region(*rect)
        lit = sum(1 for p in own if max(p) > 150)
        diffs = {k: differing(own, img.region(*rect)) for k, img in shots.items() if k != "own"}
        check(lit > 300 and all(d > 300 for d in diffs.values()),
              "row %d's title drawn (%d bright pixels) unlike its %s" % (
                  row, lit, ", ".join("%s rendering (%d pixels differ)" % kv for kv in diffs.items())))

# ---- the overlay's share of the game's frames over a whole session ----

TRACE_FPS = 20  # a rate the machine keeps, so the planned frames stay close to the song's seconds
LIST_CHARTS, LIST_NOTES = 500, 1000


def long_song(work, seconds=300):
    """A song of `seconds`, made once per work folder (sox; a few seconds to encode)."""
    path = os.path.join(work, "long-%ds.mp3" % seconds)
    if not os.path.exists(path):
        import subprocess
        tmp = path + ".part.mp3"
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-C", "96", tmp, "synth", str(seconds),
                        "sine", "220:880", "tremolo", "2", "60"], check=True)
        os.replace(tmp, path)
    return path


def stage_trace_session(run_dir, bin_dir, work):
    """The short chart as b-short, the same notes over a 5-minute song as
    a-long, and 500 charts of 1000 notes each after them in the list."""
    pwhost.stage(run_dir, bin_dir, maps=[], sets=["Recorder.AudioPath=PulsewickAssets/songs/short.mp3"])
    assets = os.path.join(run_dir, "PulsewickAssets")
    shutil.copy(long_song(work), os.path.join(assets, "songs", "long.mp3"))
    short = json.load(open(os.path.join(pwhost.ROOT, "assets", "PulsewickAssets", "maps", "short.json"), "rb"))
    maps = os.path.join(assets, "maps")
    with open(os.path.join(maps, "b-short.json"), "w") as f:
        json.dump(short, f, indent=4)
    with open(os.path.join(maps, "a-long.json"), "w") as f:
        json.dump(dict(short, title="Five minutes", audio="PulsewickAssets/songs/long.mp3"), f, indent=4)
    notes = [{"time": round(2.0 + 0.25 * i, 6), "lane": i % 6} for i in range(LIST_NOTES)]
    for k in range(LIST_CHARTS):
        chart = dict(title="Listed %03d" % k, artist="Pulsewick", difficultyName="Normal", bpm=120.0, offset=0.0,
                     audio="PulsewickAssets/songs/short.mp3", notes=notes)
        with open(os.path.join(maps, "gen-%03d.json" % k), "w") as f:
            json.dump(chart, f)
    return len(short["notes"])


def trace_plan():
    """Keys and steps of the traced session, in host frames at TRACE_FPS."""
    at = lambda seconds: frames(seconds, TRACE_FPS)
    k, st = [], []
    st.append((at(2.0), "idle"))                                   # attached, overlay off: the baseline
    k.append((at(2.2), "F1"))
    st.append((at(3.5), "menu-open")); k.append((at(3.5), "F2"))
    st.append((at(4.5), "list-cold")); k.append((at(4.5), "RIGHT"))
    st.append((at(6.0), "top-menu")); k.append((at(6.0), "LEFT"))
    st.append((at(6.5), "list-warm")); k.append((at(6.5), "RIGHT"))
    st.append((at(8.0), "chart-start-long")); k.append((at(8.0), "RIGHT"))  # a-long, the first entry
    st.append((at(9.5), "leave-play")); k.append((at(9.5), "F2"))
    k.append((at(10.0), "DOWN"))
    start = at(11.0)
    st.append((start, "chart-start")); k.append((start, "RIGHT"))  # b-short
    st.append((start + at(1.0), "play"))
    reset = start + at(6.0)
    st.append((reset, "play-reset"))
    st.append((reset + at(1.0), "play-after-reset"))
    # The chart ends 3 s after its last note (17.1 s): the step starts where the
    # host sees the scene's transform return to the identity, whatever the pace.
    st.append((reset + at(1.0) + 1, "chart-end@identity"))
    back = start + at(23.0)
    st.append((back, "to-recorder")); k += [(back, "LEFT"), (back + at(0.5), "DOWN"), (back + at(1.0), "RIGHT")]
    record = back + at(2.0)
    st.append((record, "recorder-start")); k.append((record, "ENTER"))
    st.append((record + at(1.0), "recording"))
    k += [(record + at(1.2 + 0.4 * i), key) for i, key in enumerate(["J", "K", "I", "L"])]
    save = record + at(3.5)
    st.append((save, "recorder-save")); k.append((save, "F4"))
    return k, st, reset, save + at(1.5), start


def case_frame_trace(bin_dir, work):
    """One scripted session traced step by step: the overlay's work inside the
    host's EndScene (less the host's own, measured with the overlay idle), the
    whole frames and the resets; the figures go to frame-trace.txt."""
    run_dir = os.path.join(work, "frame_trace")
    notes = stage_trace_session(run_dir, bin_dir, work)
    key_plan, step_plan, reset, last, start = trace_plan()
    run = pwhost.run_host(run_dir, [
        "--fps", str(TRACE_FPS), "--frames", str(last),
        "--keys", keys(*key_plan), "--steps", pwhost.steps(*step_plan), "--reset", str(reset),
    ])
    common_checks(run, step_plan[1][0])
    trace = run.trace()
    check([n.split("@")[0] for _, n in step_plan] == list(trace), "a trace line for every step: %s" % list(trace))
    with open(os.path.join(work, "frame-trace.txt"), "w") as f:
        f.write("\n".join(run.trace_lines()) + "\n")
    for line in run.trace_lines():
        print("      " + line)
    check(trace.get("play-reset", {}).get("resets") == 1, "the device was reset once during the play")
    ends = [int(l.split("frame ")[1].split(":")[0]) for l in run.lines(r"transform back to the identity")]
    end_step = trace.get("chart-end", {})
    check(end_step.get("first") in ends and reset < end_step.get("first", 0) < trace.get("to-recorder", {}).get("first", 0),
          "the chart's end, after the reset, starts its step (scene back to the identity at frames %s; step %s-%s; %s)"
          % (ends, end_step.get("first"), end_step.get("last"), pace(run)))
    score = pwhost.read_score(run_dir, "b-short")
    check(score is not None and score.get("plays") == 1, "the chart's end wrote its score: %r" % score)
    check(pwhost.score_files(run_dir) == ["b-short.json"], "nothing recorded for the chart left early: %s"
          % pwhost.score_files(run_dir))
    check(os.path.exists(os.path.join(run_dir, "PulsewickAssets", "maps", "output.json")),
          "the recorder saved its recording")


CASES = {"autoplay": case_autoplay, "autoplay_12fps": case_autoplay_12fps, "menu_key": case_menu_key,
         "reset": case_reset, "recorder": case_recorder, "load_failure": case_load_failure, "names": case_names,
         "frame_trace": case_frame_trace}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit(__doc__)
    pwhost.check_services()
    name, bin_dir, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    CASES[name](bin_dir, work)
    print("%s: %s" % (name, "FAILED (%d)" % len(failures) if failures else "passed"))
    sys.exit(1 if failures else 0)
