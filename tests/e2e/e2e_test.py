#!/usr/bin/env python3
"""End-to-end runs of the overlay in the substitute host (win64 lane): the real
Direct3D 9 device under Xvfb, real audio output into a PulseAudio null sink,
keys through SendInput. Each case stages its own game folder, plays through the
host's key script and checks what the overlay left behind.

Usage: e2e_test.py CASE BIN_DIR WORK_DIR
       (CASE: autoplay, autoplay_12fps, menu_key, reset, recorder, load_failure, names, frame_trace,
              retry_pause, screens_fit, ogg_song)
"""
import json
import os
import math
import subprocess
import struct
import wave
import re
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
# every underrun), and less with two busy processes. So a play is planned by
# the chart's own end: the run ends a second after the chart's end wrote its
# score file, and the frame cap is only a safety stop far beyond any pace
# (ctest's timeout stops a run that hangs).
PLAY_CAP_SECONDS = 600


def until_score(stem, fps=60):
    """--until-file: the run ends a second after the chart's end wrote its score."""
    return ["--until-file", "%d:PulsewickAssets/scores/%s.json" % (frames(1.0, fps), stem),
            "--frames", str(frames(PLAY_CAP_SECONDS, fps))]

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
    menu opens on the play's results, a menu key goes on to the list, and the
    score file holds a perfect play."""
    run_dir = os.path.join(work, "autoplay")
    pwhost.stage(run_dir, bin_dir, maps=["short"])
    notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", "short.json")))
    start = T_OPEN + 100
    # Counted from the frame that sees the score file: the results page, a
    # menu key, and the list a second later.
    run = pwhost.run_host(run_dir, [
        "--until-file", "%d:PulsewickAssets/scores/short.json" % frames(2.5),
        "--frames", str(frames(PLAY_CAP_SECONDS)),
        "--keys", keys((T_OPEN, "F1"), (T_OPEN + 20, "F2"), (T_OPEN + 50, "RIGHT"), (start, "RIGHT")) + ",u+40:RIGHT",
        "--shot", "%d:list.png,%d:play.png,u+30:results.png,end:after.png" % (start - 20, start + EARLY),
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
    results_vs_list = image_diff(run_dir, "list.png", "results.png", RESULTS_BOX)
    check(results_vs_list > 5.0 and image_diff(run_dir, "play.png", "results.png") > 10.0,
          "before the list, the results page (difference to the list %.2f)" % results_vs_list)


def case_ogg_song(bin_dir, work):
    """The short chart with its song as Ogg Vorbis (a tone of ours, 22 s,
    encoded by sox): autoplayed through our decoder to a perfect score file,
    and no load failure."""
    run_dir = os.path.join(work, "ogg_song")
    pwhost.stage(run_dir, bin_dir, maps=["short"])
    songs = os.path.join(run_dir, "PulsewickAssets", "songs")
    wav, ogg = os.path.join(songs, "tone.wav"), os.path.join(songs, "tone.ogg")
    rate = 44100
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 330 * i / rate)))
                               for i in range(22 * rate)))
    subprocess.run(["sox", wav, "-C", "3", ogg], check=True)
    os.remove(wav)
    chart_path = os.path.join(run_dir, "PulsewickAssets", "maps", "short.json")
    chart = json.load(open(chart_path, "rb"))
    chart["audio"] = "PulsewickAssets/songs/tone.ogg"
    with open(chart_path, "w") as f:
        json.dump(chart, f, indent=4)
    notes = len(chart["notes"])
    start = T_OPEN + 100
    run = pwhost.run_host(run_dir, until_score("short") + [
        "--keys", keys((T_OPEN, "F1"), (T_OPEN + 20, "F2"), (T_OPEN + 50, "RIGHT"), (start, "RIGHT")),
    ])
    common_checks(run, T_OPEN)
    audio_report(run)
    failed = [d.strip() for d in run.debug if "LOAD FAILED" in d]
    check(not failed, "the Ogg Vorbis song loaded: %s" % failed)
    problems = pwhost.score_problems(pwhost.read_score(run_dir, "short"), notes)
    check(not problems, "score file: a perfect autoplayed play of %d notes on the Ogg song%s"
          % (notes, ": " + "; ".join(problems) + " (" + pace(run) + ")" if problems else ""))


def case_autoplay_12fps(bin_dir, work):
    """The demo chart (70 s, 146 notes, tempo changes) under autoplay with the
    host capped at 12 frames/s: frames 83 ms apart step over whole judge
    windows, and still every note is pressed at its own time and Perfect. Its
    results page shows it (results.png)."""
    fps = 12
    run_dir = os.path.join(work, "autoplay_12fps")
    pwhost.stage(run_dir, bin_dir, maps=["demo"])
    notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", "demo.json")))
    t_open = frames(2.0, fps)
    start = t_open + frames(2.0, fps)
    run = pwhost.run_host(run_dir, until_score("demo", fps) + [
        "--fps", str(fps),
        "--keys", keys((t_open, "F1"), (t_open + 3, "F2"), (t_open + 8, "RIGHT"), (start, "RIGHT")),
        "--shot", "%d:list.png,%d:play.png,end:results.png" % (start - 2, start + frames(10.0, fps)),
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
    results_page_checks(run_dir)


# The results page's places (fixed pixels from the top left) and colours.
RESULTS_BOX = (90, 50, 710, 545)
PERFECT_RGB, GOOD_RGB, BAD_RGB = (79, 216, 255), (110, 226, 110), (255, 176, 64)
AMBER_RGB, AUTOPLAY_RGB = (179, 122, 40), (127, 178, 255)


def coloured(img, box, rgb, tolerance=40):
    return sum(1 for p in img.region(*box) if all(abs(a - b) <= tolerance for a, b in zip(p[:3], rgb)))


def results_page_checks(run_dir):
    """A perfect autoplayed first play: the Perfect count in its colour, New best,
    Autoplay, and a histogram of one bar, at the centre, in the Perfect colour."""
    page = pwhost.read_png(os.path.join(run_dir, "out", "results.png"))
    before = pwhost.read_png(os.path.join(run_dir, "out", "list.png"))
    counts = {
        "Perfect count": coloured(page, (420, 160, 700, 186), PERFECT_RGB),
        "New best": coloured(page, (100, 470, 250, 496), AMBER_RGB),
        "Autoplay": coloured(page, (260, 470, 410, 496), AUTOPLAY_RGB),
        "centre bar": coloured(page, (393, 310, 408, 419), PERFECT_RGB),
    }
    check(all(n > 40 for n in counts.values()), "the results page shows %s" % counts)
    # The rest of the histogram holds no Good or Bad bars (beyond what the list showed there).
    rest = [(100, 300, 390, 419), (411, 300, 700, 419)]
    extra = {name: sum(coloured(page, b, rgb) - coloured(before, b, rgb) for b in rest)
             for name, rgb in (("Good", GOOD_RGB), ("Bad", BAD_RGB), ("Perfect", PERFECT_RGB))}
    check(all(n < 20 for n in extra.values()), "one bar only, at zero hit error: other bars' pixels %s" % extra)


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
    """Lanes 140 px apart from 823 px of width; closer in a narrower window (and
    from 778 px the notes narrow too), so that all six fit."""
    if width >= 823:
        return width / 2 - 350 + 140 * lane
    note = 123 if width >= 778 else 123 * width / 778
    return width / 2 + (lane - 2.5) * (width - note) / 5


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
    run = pwhost.run_host(run_dir, until_score("short", fps) + [
        "--fps", str(fps),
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
    records nothing, however long the overlay runs on. Then "Reload Config"
    says so, and the recorder, whose song is missing too, refuses to start and
    says why. Pulsewick.log beside the ini holds the run's lines."""
    run_dir = os.path.join(work, "load_failure")
    pwhost.stage(run_dir, bin_dir, maps=[], sets=["Recorder.AudioPath=PulsewickAssets/songs/none.mp3"])
    maps = os.path.join(run_dir, "PulsewickAssets", "maps")
    with open(os.path.join(maps, "a-broken.json"), "w") as f:
        f.write('{"title": "Broken", "bpm": 120, "offset": 0, "audio": 7}')
    with open(os.path.join(maps, "b-nosong.json"), "w") as f:
        f.write('{"title": "No song", "bpm": 120, "offset": 0, "audio": "PulsewickAssets/songs/none.mp3",'
                ' "notes": [{"time": 1.0, "lane": 1}]}')
    first, second = T_OPEN + 60, T_OPEN + 60 + frames(3.0)
    end = second + frames(5.0)  # past the three seconds after which a play would have ended
    # Back to the top menu, "Reload Config", then the recorder and its start key.
    reload, recorder = end + 80, end + 130
    start = recorder + 30
    last = start + frames(2.0)
    run = pwhost.run_host(run_dir, [
        "--frames", str(last + 30),
        "--keys", keys((T_OPEN, "F2"), (T_OPEN + 30, "RIGHT"), (first, "RIGHT"), (second - 20, "DOWN"),
                       (second, "RIGHT"), (end + 20, "LEFT"), (end + 40, "DOWN"), (end + 60, "DOWN"),
                       (reload, "RIGHT"), (reload + 20, "UP"), (recorder, "RIGHT"), (start, "ENTER"),
                       (last + 10, "BACKSPACE")),
        "--shot", "%d:list.png,%d:first.png,%d:second.png,%d:end.png,%d:reload.png,%d:recorder.png,%d:refused.png,"
                  "%d:still.png" % (first - 5, first + 10, second + 10, end, reload + 10, start - 5, start + 10, last),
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
    check_reload_and_refusal(run, run_dir)
    check_player_log(run, run_dir)


def count_where(img, box, test):
    return sum(1 for y in range(box[1], min(box[3], img.height)) for x in range(box[0], min(box[2], img.width))
               if test(img.pixel(x, y)))


def check_reload_and_refusal(run, run_dir):
    """"Settings reloaded" in green under the menu's items; the recorder's start
    key with its song missing: the reason in red under its instructions, no
    recording (the dance never moves, nothing is saved), still waiting 2 s
    later (the red line is drawn only by the waiting recorder's screen)."""
    shots = {n: pwhost.read_png(os.path.join(run_dir, "out", n + ".png"))
             for n in ("end", "reload", "recorder", "refused", "still")}
    w, h = shots["reload"].width, shots["reload"].height
    green = lambda p: p[1] > 180 and p[0] < 100 and p[2] < 100
    red = lambda p: p[0] > 180 and p[1] < 120 and p[2] < 100
    under_items = (100, h - 100, w, h - 50)
    greens = {n: count_where(shots[n], under_items, green) for n in ("end", "reload")}
    check(greens["reload"] > 30 and greens["end"] == 0,
          "Reload Config shows its green line under the items (green pixels %s)" % greens)
    refusal = (100, h // 2, w, h)  # under the instructions' panel, wherever its lines end
    reds = {n: count_where(shots[n], refusal, red) for n in ("recorder", "refused", "still")}
    check(reds["recorder"] == 0 and reds["refused"] > 30 and reds["still"] > 30,
          "the recorder's refusal in red under its instructions, there until it is left (red pixels %s)" % reds)
    line = "Pulsewick: Cannot record: song not found: PulsewickAssets/songs/none.mp3\n"
    check(any(d.startswith(line) for d in run.debug),
          "the debugger output names the missing song: %s" % [d for d in run.debug if "record" in d])
    check(is_identity(run.transform_at_shot("still.png")), "no recording: the dance never moved the scene")
    check(not os.path.exists(os.path.join(run_dir, "PulsewickAssets", "maps", "output.json")),
          "no beatmap saved")


def check_player_log(run, run_dir):
    """Pulsewick.log beside the ini: every line stamped, and every line the
    overlay gave the debugger in this run is in it."""
    path = os.path.join(run_dir, "Pulsewick.log")
    if not check(os.path.exists(path), "Pulsewick.log beside Pulsewick.ini"):
        return
    with open(path, "rb") as f:
        raw = f.read().decode("utf-8", errors="replace")
    lines = raw.split("\r\n")
    check(lines[-1] == "" and "\n" not in raw.replace("\r\n", ""), "the log's lines end in CR LF")
    lines = lines[:-1]
    stamped = [re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$", l) for l in lines]
    check(lines and all(stamped), "every line of the log has its time: %s" % [l for l, m in zip(lines, stamped) if not m][:3])
    texts = [m.group(1) for m in stamped if m]
    said = [l.replace("\\\\", "\\") for d in run.debug for l in d.split("\n") if l.strip()]
    missing = [l for l in said if l not in texts]
    check(said and not missing, "the log holds all %d debugger lines of the run%s"
          % (len(said), ": missing %s" % missing[:3] if missing else ""))
    check(texts and texts[0].startswith("Pulsewick: started"), "the log begins with the start: %r" % texts[:1])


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
    # Two runs of the host on the same folder, each planned by its chart's own
    # end (the score file it writes), not by the wall clock: the first lists
    # both charts and plays the first row (the Cyrillic one), the second plays
    # the second row, then records over it.
    t_open = at(2.0)
    shot = t_open + at(0.8 + 2.5)
    start = shot + at(0.5)
    first = pwhost.run_host(run_dir, until_score(FIR, NAMES_FPS) + [
        "--fps", str(NAMES_FPS),
        "--keys", keys((t_open, "F1"), (t_open + at(0.3), "F2"), (t_open + at(0.8), "RIGHT"), (start, "RIGHT")),
        "--shot", "%d:list.png" % shot,
    ])
    common_checks(first, t_open)
    u = lambda seconds: "u+%d" % at(seconds)
    lane_keys = ["U", "J", "K", "I", "L", "O"]
    record = 4.0
    presses = [record + 1.0 + 0.5 * i for i in range(6)]
    stop = presses[-1] + 1.0
    after = stop + 5.0
    run = pwhost.run_host(run_dir, [
        "--until-file", "%d:PulsewickAssets/scores/%s.json" % (at(after + 0.25), HEART),
        "--frames", str(at(PLAY_CAP_SECONDS)),
        "--fps", str(NAMES_FPS),
        "--keys", keys((t_open, "F1"), (t_open + at(0.3), "F2"), (t_open + at(0.8), "RIGHT"),
                       (t_open + at(1.3), "DOWN"), (start, "RIGHT"),
                       (u(0.0), "F1"), (u(0.5), "UP"), (u(1.0), "LEFT"), (u(2.0), "DOWN"), (u(3.0), "RIGHT"),
                       (u(record), "ENTER"), *[(u(f), k) for f, k in zip(presses, lane_keys)], (u(stop), "F4"),
                       (u(stop + 1.5), "UP"), (u(stop + 2.5), "RIGHT")),
        "--shot", "%s:after.png" % u(after),
    ])
    common_checks(run, t_open)
    failed = [d.strip() for r in (first, run) for d in r.debug if "FAIL" in d or "failed" in d or "malformed" in d]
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
    check(not problems, "%s.json: one perfect autoplayed play%s" % (FIR, ": " + "; ".join(problems) + " (" + pace(first) + ")" if problems else ""))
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
    # From here on counted from the frame that sees the chart's score file
    # (u+N), whatever the pace: Up leaves its results for the list, Left the list.
    u = lambda seconds: "u+%d" % at(seconds)
    st.append((u(2.0), "to-recorder"))
    k += [(u(2.0), "UP"), (u(2.5), "LEFT"), (u(3.0), "DOWN"), (u(3.5), "RIGHT")]
    st.append((u(4.5), "recorder-start")); k.append((u(4.5), "ENTER"))
    st.append((u(5.5), "recording"))
    k += [(u(5.7 + 0.4 * i), key) for i, key in enumerate(["J", "K", "I", "L"])]
    st.append((u(8.0), "recorder-save")); k.append((u(8.0), "F4"))
    cap = start + at(PLAY_CAP_SECONDS)
    return k, st, reset, at(9.5), cap, start


def case_frame_trace(bin_dir, work):
    """One scripted session traced step by step: the overlay's work inside the
    host's EndScene (less the host's own, measured with the overlay idle), the
    whole frames and the resets; the figures go to frame-trace.txt."""
    run_dir = os.path.join(work, "frame_trace")
    notes = stage_trace_session(run_dir, bin_dir, work)
    key_plan, step_plan, reset, after_score, cap, start = trace_plan()
    run = pwhost.run_host(run_dir, [
        "--until-file", "%d:PulsewickAssets/scores/b-short.json" % after_score,
        "--fps", str(TRACE_FPS), "--frames", str(cap),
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


def case_retry_pause(bin_dir, work):
    """Retry mid-chart, then Pause, a device Reset while paused, and Pause again:
    the chart starts over, stands still through the reset (the scene's dance
    too) showing "Paused", counts in, plays on, and ends in a perfect score
    file of one play."""
    fps = 20  # a rate any machine here keeps, so the plan stays in seconds
    at = lambda seconds: frames(seconds, fps)
    run_dir = os.path.join(work, "retry_pause")
    pwhost.stage(run_dir, bin_dir, maps=["short"])
    notes = len(pwhost.chart_notes(os.path.join(run_dir, "PulsewickAssets", "maps", "short.json")))
    t_open = at(2.0)
    start = t_open + at(1.5)
    retry = start + at(6.0)   # notes from 3.4 s of song on: some judged before it
    pause = retry + at(7.0)
    reset = pause + at(1.5)
    resume = pause + at(3.5)
    retry_key, pause_key = "0xC0", "0x13"  # the built-in Retry (`) and Pause (Pause/Break)
    run = pwhost.run_host(run_dir, until_score("short", fps) + [
        "--fps", str(fps),
        "--keys", keys((t_open, "F1"), (t_open + at(0.3), "F2"), (t_open + at(0.8), "RIGHT"), (start, "RIGHT"),
                       (retry, retry_key), (pause, pause_key), (resume, pause_key)),
        "--shot", "%d:paused.png,%d:paused-reset.png,%d:resumed.png" % (pause + at(1.0), reset + at(1.0),
                                                                         resume + at(2.0)),
        "--reset", str(reset),
    ])
    common_checks(run, t_open)
    audio_report(run)
    check(any("reset to" in l and "D3D_OK" in l for l in run.lines(r"frame %d: reset" % reset)),
          "the host's Reset at frame %d, while paused, returned D3D_OK" % reset)
    check(run.debug.count("Beatmap::Load called\n") == 2, "the chart was loaded twice (started, then retried)")
    judged = [d for d in run.debug if d.endswith(" ms")]
    check(len(judged) >= notes and all(d == "Perfect +0.0 ms" for d in judged),
          "every autoplayed press Perfect at its own time, through the retry and the pause: %d lines for %d notes,"
          " others: %s" % (len(judged), notes, sorted(set(d for d in judged if d != "Perfect +0.0 ms"))[:5]))
    problems = pwhost.score_problems(pwhost.read_score(run_dir, "short"), notes)
    check(not problems, "score file: one perfect play, nothing of the play left%s"
          % (": " + "; ".join(problems) + " (" + pace(run) + ")" if problems else ""))

    # Paused: nothing moves through the reset, the scene's transform included.
    paused, after_reset = run.transform_at_shot("paused.png"), run.transform_at_shot("paused-reset.png")
    check(paused is not None and paused == after_reset and not is_identity(paused),
          "the dance stood still through the pause and the reset: %s / %s" % (paused, after_reset))
    shots = {n: pwhost.read_png(os.path.join(run_dir, "out", n + ".png")) for n in ("paused", "paused-reset", "resumed")}
    w, h = shots["paused"].width, shots["paused"].height
    lanes = (lane_x(w, 0) - 60, 40, lane_x(w, 5) + 60, h - 100)
    still = pwhost.mean_difference(shots["paused"].region(*lanes), shots["paused-reset"].region(*lanes))
    moved = pwhost.mean_difference(shots["paused-reset"].region(*lanes), shots["resumed"].region(*lanes))
    check(still < 1.0 and moved > 2.0,
          "the playfield stood still while paused (difference %.2f) and moves after the count-in (%.2f)" % (still, moved))
    word = (int(w / 2 - 110), int(0.4 * h - 35), int(w / 2 + 110), int(0.4 * h + 35))
    white = {n: coloured(img, word, (255, 255, 255), 5) for n, img in shots.items()}
    check(white["paused-reset"] > 300 and white["paused"] > 300,
          "\"Paused\" drawn before and after the reset (white pixels %s)" % white)


def mean_level(pixels):
    return sum(sum(p) for p in pixels) / (3.0 * max(1, len(pixels)))


def case_screens_fit(bin_dir, work):
    """At 800x600: the menu and the recorder on their dark panel, a list of 12
    charts showing the four rows that fit, scrolled with the selection."""
    run_dir = os.path.join(work, "screens_fit")
    pwhost.stage(run_dir, bin_dir, maps=[])
    assets = os.path.join(run_dir, "PulsewickAssets")
    short = json.load(open(os.path.join(pwhost.ROOT, "assets", "PulsewickAssets", "maps", "short.json"), "rb"))
    for i in range(12):
        chart = dict(short, title="Chart %02d" % (i + 1), difficultyName=("Easy", "Normal", "Hard")[i % 3])
        with open(os.path.join(assets, "maps", "chart%02d.json" % (i + 1)), "w") as f:
            json.dump(chart, f, indent=4)
    fps = 20
    t = frames(2.0, fps)
    step = frames(0.5, fps)
    downs = [(t + 2 * step + k * step, "DOWN") for k in range(7)]
    listed = downs[-1][0] + step
    back = listed + step
    recorder = back + 2 * step
    plan = [(t, "F2")] + [(t + step, "RIGHT")] + downs + [(back, "LEFT"), (back + step, "DOWN"), (recorder, "RIGHT")]
    run = pwhost.run_host(run_dir, [
        "--fps", str(fps), "--width", "800", "--height", "600",
        "--frames", str(recorder + 2 * step),
        "--keys", keys(*plan),
        "--shot", "%d:off.png,%d:menu.png,%d:list.png,%d:recorder.png" % (
            t - 5, t + step - 3, listed, recorder + step),
    ])
    common_checks(run, t)
    shots = {name: pwhost.read_png(os.path.join(run_dir, "out", name + ".png"))
             for name in ("off", "menu", "list", "recorder")}
    check(shots["list"].width == 800 and shots["list"].height == 600, "the host drew at 800x600")
    # The panel darkens the game's picture behind the text, where the menu's
    # own background (dark on the left only) leaves it as it was.
    # Boxes over the bright floor, clear of text: right of the rows, and a blank
    # line of the recorder's.
    for name, box in (("list", (600, 300, 700, 580)), ("recorder", (150, 363, 700, 377))):
        alone, under = mean_level(shots["off"].region(*box)), mean_level(shots[name].region(*box))
        check(under < 0.5 * alone,
              "%s: the panel darkens the picture behind the text (mean level %.0f, the game alone %.0f)"
              % (name, under, alone))
    # Eighth of twelve selected: four rows fit, the selected one is the
    # fourth drawn (its top at 150 + 3 x 110), whole, in amber.
    amber = [p for p in shots["list"].region(110, 468, 800, 512)
             if p[0] > 150 and 90 < p[1] < 150 and p[2] < 80]
    check(len(amber) > 20, "the selected eighth row is drawn as the fourth row, in amber (%d pixels)" % len(amber))
    cue = [p for p in shots["list"].region(600, 80, 730, 120) if p[0] > 120 and abs(p[0] - p[1]) < 16]
    check(len(cue) > 20, "the position cue is drawn at the top right of the rows (%d pixels)" % len(cue))
    # The recorder's text stays inside the window: its right edge is clear.
    box = (780, 60, 800, 480)
    edge = [p for p, q in zip(shots["recorder"].region(*box), shots["off"].region(*box)) if min(p) > 200 and min(q) <= 200]
    check(not edge, "no recorder line reaches the window's right edge (%d white pixels there)" % len(edge))
    text = [p for p in shots["recorder"].region(100, 60, 780, 480) if min(p) > 220]
    check(len(text) > 2000, "the recorder's text is drawn (%d white pixels)" % len(text))


CASES = {"autoplay": case_autoplay, "autoplay_12fps": case_autoplay_12fps, "menu_key": case_menu_key,
         "reset": case_reset, "recorder": case_recorder, "load_failure": case_load_failure, "names": case_names,
         "frame_trace": case_frame_trace, "retry_pause": case_retry_pause,
         "ogg_song": case_ogg_song,
         "screens_fit": case_screens_fit}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit(__doc__)
    pwhost.check_services()
    name, bin_dir, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    CASES[name](bin_dir, work)
    print("%s: %s" % (name, "FAILED (%d)" % len(failures) if failures else "passed"))
    sys.exit(1 if failures else 0)
