"""Runs the substitute host with the overlay in a staged game folder and reads
back what it left: the host log, screenshots, score files and beatmaps.

Shared by the end-to-end tests, scripts/demo.sh and scripts/soak.sh. Needs the
services of scripts/services.sh (DISPLAY, WINEPREFIX, PULSE_SERVER) in the
environment: scripts/test.sh provides them to ctest.
"""
import json
import os
import re
import struct
import subprocess
import sys
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FPS = 60  # the host's default cap: key and screenshot frames are planned at this rate


def frames(seconds, fps=FPS):
    return int(round(seconds * fps))


def check_services():
    missing = [v for v in ("DISPLAY", "WINEPREFIX", "PULSE_SERVER") if not os.environ.get(v)]
    if missing:
        sys.exit("needs %s: run through scripts/test.sh, or `source scripts/services.sh DIR && "
                 "pw_start_display && pw_start_sound && pw_start_wine` first" % ", ".join(missing))


def stage(run_dir, bin_dir, maps=None, sets=()):
    """maps: None for every demo chart, [] for an empty maps folder, else names or paths."""
    cmd = ["bash", os.path.join(ROOT, "scripts", "stage-run.sh"), run_dir, bin_dir]
    if maps is not None:
        cmd += ["--no-maps"] if not maps else [a for m in maps for a in ("--map", m)]
    for s in sets:
        cmd += ["--set", s]
    subprocess.run(cmd, check=True)


class HostRun:
    """One finished host run: its exit code, log lines and debugger output."""

    def __init__(self, run_dir, code, log, debug):
        self.run_dir, self.code, self.log, self.debug = run_dir, code, log, debug

    def lines(self, pattern):
        return [l for l in self.log if re.search(pattern, l)]

    def transform_at_shot(self, shot_name):
        """The host transform logged with a screenshot, as 16 floats."""
        for i, line in enumerate(self.log):
            if "screenshot" in line and shot_name in line and i + 1 < len(self.log):
                m = re.search(r"transform \[([^\]]*)\]", self.log[i + 1])
                if m:
                    return [float(x) for x in m.group(1).replace("|", " ").split()]
        return None

    def memory(self):
        """(frame, working set KiB, private KiB, handles, gdi, user) of every memory line."""
        out = []
        for line in self.log:
            m = re.search(r"frame (-?\d+): memory: working set (\d+) KiB, peak \d+ KiB, private (\d+) KiB, "
                          r"pagefile \d+ KiB, handles (\d+), gdi (\d+), user (\d+)", line)
            if m:
                out.append(tuple(int(x) for x in m.groups()))
        return out

    def commit(self):
        """{frame: (working set KiB, commit KiB)} of every memory line. Under Wine the
        private bytes read 0; its "pagefile" figure is the process's committed memory."""
        out = {}
        for line in self.log:
            m = re.search(r"frame (-?\d+): memory: working set (\d+) KiB, .*pagefile (\d+) KiB", line)
            if m:
                out[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
        return out

    def overlay_memory(self):
        """{mode: the overlay's own count} from its "memory in MODE" lines, the first of each mode."""
        out = {}
        for d in self.debug:
            m = re.search(r"Pulsewick: memory in (\w+): (.*?)\s*$", d)
            if m and m.group(1) not in out:
                out[m.group(1)] = m.group(2)
        return out

    def summary(self, what):
        """mean, p50, p90, p99, max (ms) of a timing line ("EndScene call" or "frame CPU time")."""
        for line in self.log:
            m = re.search(re.escape(what) + r" over (\d+) frames: mean ([\d.]+) ms, p50 ([\d.]+), p90 ([\d.]+), "
                          r"p99 ([\d.]+), max ([\d.]+)", line)
            if m:
                return dict(zip(("count", "mean", "p50", "p90", "p99", "max"),
                                [int(m.group(1))] + [float(x) for x in m.groups()[1:]]))
        return None

    def trace(self):
        """The host's per-step trace (--steps): {step: {"first", "last", "overlay_max", "overlay_p99",
        "overlay_mean", "endscene_max", "worst_frame", "endscene_p99", "frame_max", "frame_p99", "frame_p50", "resets",
        "reset_max"}}, in step order."""
        steps = {}
        for line in self.log:
            m = re.search(r"trace: step (\S+) frames (-?\d+)-(-?\d+): overlay worst ([\d.]+) ms, p99 ([\d.]+), "
                          r"mean ([\d.]+); EndScene worst ([\d.]+) ms at frame (-?\d+), p99 ([\d.]+); "
                          r"frame worst ([\d.]+) ms, p99 ([\d.]+), p50 ([\d.]+); resets (\d+), longest ([\d.]+) ms", line)
            if m:
                g = m.groups()
                steps[g[0]] = dict(first=int(g[1]), last=int(g[2]), overlay_max=float(g[3]), overlay_p99=float(g[4]),
                                   overlay_mean=float(g[5]), endscene_max=float(g[6]), worst_frame=int(g[7]),
                                   endscene_p99=float(g[8]), frame_max=float(g[9]), frame_p99=float(g[10]),
                                   frame_p50=float(g[11]), resets=int(g[12]), reset_max=float(g[13]))
        return steps

    def trace_lines(self):
        return [l.split("] trace: ", 1)[1] for l in self.log if "] trace: " in l]

    def ended_after_its_run(self):
        """The host's last line is its own verdict, "exit: N failure(s)"; it then
        closes its log and ends the process with TerminateProcess. Wine, killing
        the remaining threads, now and then crashes on a thread of its own
        PulseAudio driver; that exit status is reported, not taken."""
        return self.code != 0 and bool(self.log) and self.log[-1].endswith("] exit: 0 failure(s)")

    def ok(self):
        return self.code == 0 or self.ended_after_its_run()

    def describe(self):
        teardown = " after its run ended without failures: a crash in Wine's ending of the process" if self.ended_after_its_run() else ""
        return "host exit %d%s; log %s" % (self.code, teardown, os.path.join(self.run_dir, "out", "host.log"))


def run_host(run_dir, args, timeout=840):
    """Runs PulsewickHost.exe in run_dir (its current folder) with `args`; the log,
    screenshots and timing file go to run_dir/out. The overlay's debugger output
    (OutputDebugString) is taken from Wine's debugstr channel."""
    out = os.path.join(run_dir, "out")
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all,+debugstr"
    wine = os.path.join(ROOT, "scripts", "wine-run.sh")
    with open(os.path.join(out, "wine-stderr.txt"), "w") as err:
        p = subprocess.run(["bash", wine, "PulsewickHost.exe", "--out", "out", "--log", "host.log"] + list(args),
                           cwd=run_dir, env=env, stdout=subprocess.DEVNULL, stderr=err, timeout=timeout)
    log_path = os.path.join(out, "host.log")
    log = open(log_path, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(log_path) else []
    debug = []
    with open(os.path.join(out, "wine-stderr.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.search(r'OutputDebugString[AW] "(.*)"\s*$', line)
            if m:
                debug.append(m.group(1).replace("\\n", "\n"))
    return HostRun(run_dir, p.returncode, log, debug)


def steps(*items):
    """steps((frame, "name"), ...) -> the host's --steps list; a frame "u+N" counts from the --until-file."""
    return ",".join("%s:%s" % (f, n) for f, n in items)


def keys(*items):
    """keys((frame, "F1"), (frame, "J", hold)) -> the host's --keys list; a frame "u+N" counts from the
    --until-file."""
    parts = []
    for it in items:
        parts.append("%s:%s" % (it[0], it[1]) + ("/%d" % it[2] if len(it) > 2 else ""))
    return ",".join(parts)


# ---- files the overlay writes ----

def read_score(run_dir, stem):
    path = os.path.join(run_dir, "PulsewickAssets", "scores", stem + ".json")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def score_files(run_dir):
    return sorted(os.listdir(os.path.join(run_dir, "PulsewickAssets", "scores")))


def chart_notes(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))["notes"]


def all_perfect_score(note_count):
    """Score of a play with every note Perfect: 300 times the multiplier, which
    the combo raises by one every ten hits, up to 20."""
    return sum(300 * min(combo // 10 + 1, 20) for combo in range(1, note_count + 1))


def score_problems(score, note_count):
    """What is wrong with a score file after one autoplayed play of a chart (empty: nothing)."""
    if score is None:
        return ["no score file"]
    want = {"plays": 1, "bestCombo": note_count, "bestAccuracy": 100.0, "bestScore": all_perfect_score(note_count)}
    problems = ["%s is %r, expected %r" % (k, score.get(k), v) for k, v in want.items() if score.get(k) != v]
    last = score.get("lastResult", {})
    for k, v in (("combo", note_count), ("accuracy", 100.0), ("score", want["bestScore"])):
        if last.get(k) != v:
            problems.append("lastResult.%s is %r, expected %r" % (k, last.get(k), v))
    if not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d", str(last.get("date", ""))):
        problems.append("lastResult.date %r is not YYYY-MM-DD HH:MM" % last.get("date"))
    return problems


# ---- screenshots (D3DX writes plain 8-bit RGB or RGBA PNGs) ----

class Image:
    def __init__(self, width, height, channels, rows):
        self.width, self.height, self.channels, self.rows = width, height, channels, rows

    def pixel(self, x, y):
        row, c = self.rows[y], self.channels
        return tuple(row[x * c:x * c + 3])

    def region(self, x0, y0, x1, y1):
        """RGB tuples of the pixels in [x0, x1) x [y0, y1), clipped to the image."""
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(x1)), min(self.height, int(y1))
        return [self.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError("%s: only 8-bit RGB/RGBA, not interlaced (depth %d, colour %d)" % (path, depth, colour))
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return Image(width, height, channels, rows)


def mean_difference(pixels_a, pixels_b):
    """Mean absolute difference per channel, 0 to 255."""
    total = sum(abs(p - q) for a, b in zip(pixels_a, pixels_b) for p, q in zip(a, b))
    return total / (3.0 * max(1, len(pixels_a)))
