#!/usr/bin/env python3
"""End-to-end runs of the overlay in third-party Direct3D 9 programs (win64
lane): SDL2's testsprite2 and testrendertarget on SDL's Direct3D 9 renderer, and
Irrlicht's 01.HelloWorld on Irrlicht's Direct3D 9 driver, built from Debian's
sources by scripts/build-test-games.sh. Each program is started as a player
starts a game, through PulsewickLauncher.exe from a folder that holds the
program, the DLL, the launcher, the shipped Pulsewick.ini and PulsewickAssets/;
keys come from outside, through xdotool on the lane's X display.

Per program: a run of the program alone (the reference pictures and its own
frame rate), then a run with the overlay: the menu opens, the demo chart
autoplays to a perfect score file, the window is resized mid-chart (the program
resets its device) and the play stays perfect, the overlay runs once per
presented frame, the program's picture is intact outside the overlay's
rectangles, and the program exits with code 0.

Usage: games_test.py GAME BIN_DIR WORK_DIR [--chart NAME]
       (GAME: testsprite2, testrendertarget, irrlicht; the chart: demo unless named)
       games_test.py bench BIN_DIR WORK_DIR [GAME...] [--seconds S]
Exits 77 (ctest's SKIP_RETURN_CODE) when the programs are not built.
"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pwhost  # noqa: E402

SKIP = 77
CACHE = os.environ.get("PW_GAMES_CACHE", "/var/cache/pulsewick-games")
CHART = "demo"
SMALL = (640, 480)  # SDL's default window and Irrlicht's fixed one
# After the resize: wider and taller, inside Xvfb's 1280x1024 from (0, 0), and
# low enough that testrendertarget's centred square (as high as the window)
# leaves the outer lanes' landing targets beside it.
BIG = (1200, 600)
# The chart's song runs at its sound device's pace (Wine's null sink: 0.53 to
# 1.01 s of sound a second, see ENGINEERING.md); a play may take as long as a
# device at a quarter of real time would need.
SLOWEST_DEVICE = 0.25
KEY_HOLD = 0.3  # s: the overlay polls key state once a frame and Wine caches it


def read_paths_env():
    path = os.path.join(CACHE, "paths.env")
    if not os.path.exists(path):
        return None
    values = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r'\s*([A-Z0-9_]+)=(.*)$', line)
        if m:
            values[m.group(1)] = m.group(2).strip().strip('"')
    return values


# ---- the programs ----

class Game:
    """What the test knows of one program: how to stage and start it, how it
    says its frame rate and its device resets, how it quits, and where its own
    picture changes by itself (`moving`: boxes as fractions of the window,
    left out of every comparison with the program alone)."""

    def __init__(self, name, exe_key, args, title, quit_keys, rate, loop_start, reset, moving, layout=None,
                 dir_key=None, title_key=None, media=()):
        self.name, self.exe_key, self.args, self.title, self.loop_start = name, exe_key, args, title, loop_start
        # The program's line at each device reset: SDL's after a successful one, Irrlicht's before any.
        self.reset_line = ((r"^INFO: SDL EVENT: render targets reset", "err") if reset == "sdl"
                           else (r"^Resetting D3D9 device\.", "debug"))
        self.quit_keys, self.rate, self.reset, self.moving = quit_keys, rate, reset, moving
        self.layout, self.dir_key, self.title_key, self.media = layout, dir_key, title_key, media


def sdl_game(name, args, moving, rate):
    # --resizable: SDL keeps a window without it at its size (WM_GETMINMAXINFO).
    # --info event: SDL logs every event, among them "render targets reset",
    # which its Direct3D 9 renderer sends after a successful device Reset.
    return Game(name, "PW_GAME_%s_WIN64" % name.upper(),
                ["--renderer", "direct3d", "--resizable", "--info", "event"] + args,
                title=name, quit_keys=["Escape"], rate=rate, reset="sdl", moving=moving,
                # the loop's first event poll logs the window's first events
                loop_start=(r"^INFO: SDL EVENT: ", "err"),
                media=("icon.bmp", "sample.bmp"))


GAMES = {
    # --iterations 100: the sprites stop after 100 frames, placed from a fixed
    # seed, so its picture is the same in every run: nothing moves by itself.
    # It prints its frame rate every 5 s.
    "testsprite2": sdl_game("testsprite2", ["--iterations", "100"], moving=[], rate="periodic"),
    # Draws into a render target texture, then copies that to the back buffer.
    # Its sprite grows and shrinks in a centred square as high as the window;
    # it prints its frame rate once, at the end.
    "testrendertarget": sdl_game("testrendertarget", [], moving=["centred square"], rate="at exit"),
    # 01.HelloWorld on the Direct3D 9 driver: an animated model in the middle,
    # a text box at the top left; its window is 640x480 and not resizable, but
    # Irrlicht follows a WM_SIZE with a device Reset ("Resizing window (W H)",
    # "Resetting D3D9 device.", and a "Resetting failed ..." warning when it
    # fails). Alt+F4 ends it; it prints its frame rate then. It loads
    # ../../media/ relative to its folder.
    "irrlicht": Game("irrlicht", "PW_GAME_IRRLICHT_WIN64", [], title=None, title_key="PW_GAME_IRRLICHT_WIN64_TITLE",
                     quit_keys=["alt", "F4"], rate="at exit", reset="irrlicht",
                     loop_start=(r"^Loaded texture: ", "debug"),  # its last line before the loop
                     # the model moves within x 0.39 to 0.62 of the width and y 0.05 to 0.81 of the
                     # height (measured at both sizes); the run checks that nothing else moves
                     moving=[(0.30, 0.0, 0.70, 0.95)], layout="bin/Win64-gcc", dir_key="PW_GAME_IRRLICHT_WIN64_DIR"),
}


def moving_boxes(game, size):
    w, h = size
    out = []
    for m in game.moving:
        if m == "centred square":
            out.append((w / 2 - h / 2 - 2, 0, w / 2 + h / 2 + 2, h))
        else:
            out.append((m[0] * w, m[1] * h, m[2] * w, m[3] * h))
    return out


def stage(game, paths, run_dir, bin_dir, chart=CHART):
    """The game's folder as a player has it: the program (and its media as it
    expects them), PulsewickLauncher.exe, Pulsewick.dll, Pulsewick.ini and
    PulsewickAssets/ with only the chart and an empty scores folder. Returns the
    folder the program runs in."""
    exe = paths[game.exe_key]
    shutil.rmtree(run_dir, ignore_errors=True)
    if game.layout:  # Irrlicht: bin/Win64-gcc/ with media/ two levels up
        game_dir = os.path.join(run_dir, game.layout)
        src_root = os.path.normpath(os.path.join(paths[game.dir_key], "..", ".."))
    else:
        game_dir = os.path.join(run_dir, "game")
        src_root = None
    pwhost.stage(game_dir, bin_dir, maps=[chart])
    os.remove(os.path.join(game_dir, "PulsewickHost.exe"))  # not part of these games
    shutil.copy(os.path.join(bin_dir, "PulsewickLauncher.exe"), game_dir)
    shutil.copy(exe, game_dir)
    for m in game.media:
        shutil.copy(os.path.join(os.path.dirname(exe), m), game_dir)
    if src_root:
        shutil.copytree(os.path.join(src_root, "media"), os.path.join(run_dir, "media"))
    return game_dir


# ---- a running program: its output lines, stamped as they arrive ----

class Program:
    """A Wine process whose stdout and stderr are read line by line on threads
    of their own, each line stamped with the monotonic clock when it arrives.
    The overlay's and Irrlicht's debugger output comes through Wine's debugstr
    channel on stderr; SDL_Log writes to stderr; Irrlicht prints to stdout."""

    DEBUG = re.compile(r'OutputDebugString[AW] "(.*)"\s*$')

    def __init__(self, args, cwd, log_path, channels="+debugstr"):
        env = dict(os.environ, WINEDEBUG="-all," + channels)
        self.start = time.monotonic()
        self.proc = subprocess.Popen(["bash", os.path.join(pwhost.ROOT, "scripts", "wine-run.sh")] + args, cwd=cwd,
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.lines = []  # (time, "out" | "err" | "debug", text)
        self.cv = threading.Condition()
        self.log = open(log_path, "w", encoding="utf-8")
        self.readers = [threading.Thread(target=self._read, args=(s, n), daemon=True)
                        for s, n in ((self.proc.stdout, "out"), (self.proc.stderr, "err"))]
        for r in self.readers:
            r.start()

    def _read(self, stream, name):
        for raw in iter(stream.readline, b""):
            t = time.monotonic()
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            m = self.DEBUG.search(line)
            kind, text = ("debug", m.group(1).replace("\\r", "").replace("\\n", "")) if m else (name, line)
            with self.cv:
                self.lines.append((t, kind, text))
                self.log.write("%9.3f %-5s %s\n" % (t - self.start, kind, text))
                self.log.flush()
                self.cv.notify_all()

    def mark(self):
        with self.cv:
            return len(self.lines)

    def note(self, text):
        """A line of the test's own (a key, a resize) among the program's, stamped alike."""
        t = time.monotonic()
        with self.cv:
            self.lines.append((t, "test", text))
            self.log.write("%9.3f %-5s %s\n" % (t - self.start, "test", text))
            self.log.flush()
        return t

    def find(self, pattern, start=0, kinds=None):
        with self.cv:
            return [l for l in self.lines[start:] if (kinds is None or l[1] in kinds) and re.search(pattern, l[2])]

    def wait_for(self, pattern, timeout, start=0, count=1, kinds=None):
        """The count-th line matching `pattern` from line `start` on, or None after `timeout` s."""
        end = time.monotonic() + timeout
        with self.cv:
            while True:
                found = [l for l in self.lines[start:] if (kinds is None or l[1] in kinds) and re.search(pattern, l[2])]
                if len(found) >= count:
                    return found[count - 1]
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and all(not r.is_alive() for r in self.readers)):
                    return None
                self.cv.wait(min(left, 0.5))

    def finish(self, timeout):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = None
        for r in self.readers:
            r.join(10)
        self.log.close()
        return code


# ---- the X side: window, keys, screenshots ----

def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=30).stdout.strip()


def find_window(title, timeout, program=None):
    end = time.monotonic() + timeout
    while time.monotonic() < end and (program is None or program.proc.poll() is None):
        ids = xdotool("search", "--onlyvisible", "--name", title).split()
        if ids:
            return ids[-1]
        time.sleep(0.2)
    return None


def geometry(window):
    out = xdotool("getwindowgeometry", window)
    pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
    size = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (tuple(map(int, pos.groups())) if pos else None, tuple(map(int, size.groups())) if size else None)


def place(window, size, timeout=20):
    """Sizes the window to `size` and puts it at (0, 0) of the screen (room for
    the big size on Xvfb's 1280x1024); waits until X says it is there. Wine
    keeps its own idea of the window's place and puts the X window back there
    when it resizes it, so the move comes after the resize."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pos, got = geometry(window)
        if pos == (0, 0) and got == size:
            return True
        if got != size:
            xdotool("windowsize", window, *size)
        else:
            xdotool("windowmove", window, 0, 0)
        time.sleep(0.3)
    return False


def press(program, window, *keys, hold=KEY_HOLD):
    """Keys held together for `hold` s, to the program's window. Returns when they went down."""
    xdotool("windowfocus", window)
    time.sleep(0.05)
    for k in keys:
        xdotool("keydown", k)
    down = program.note("keys down: " + "+".join(keys))
    time.sleep(hold)
    for k in reversed(keys):
        xdotool("keyup", k)
    return down


class Shot:
    """A screenshot of the window: 8-bit RGB rows."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @property
    def size(self):
        return (self.width, self.height)

    def span(self, y, x0, x1):
        i = 3 * (y * self.width)
        return self.data[i + 3 * x0:i + 3 * x1]


def press_until(program, window, keys, seen, tries=3):
    """Presses `keys` until `seen()` (which waits a few seconds for their
    effect) says they acted. A press can be lost between X and the game's
    poll of the key state under load; an effect that did not show in those
    seconds means the key was not taken, so pressing again cannot act twice."""
    for attempt in range(1, tries + 1):
        press(program, window, *keys)
        if seen():
            if attempt > 1:
                note("%s acted at press %d" % ("+".join(keys), attempt))
            return True
    return False


def poll(take, good, timeout):
    """Calls take() until good(result) or `timeout` s pass; the last result and whether it was good."""
    end = time.monotonic() + timeout
    while True:
        got = take()
        if good(got):
            return got, True
        if time.monotonic() >= end:
            return got, False
        time.sleep(0.3)


def screenshot(window, path):
    """The window's picture as X shows it, saved as a PNG."""
    subprocess.run(["import", "-window", window, "-depth", "8", "PNG24:" + path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True, timeout=60).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    return Shot(int(m.group(1)), int(m.group(2)), ppm[m.end():])


# ---- pictures ----

def area(boxes, holes=()):
    """Pixels inside `boxes` (x0, y0, x1, y1) and outside every box of `holes`."""
    return (boxes, list(holes))


def spans(shape, size):
    """(y, x0, x1) runs of `shape` clipped to a picture of `size`."""
    boxes, holes = shape
    w, h = size
    for (bx0, by0, bx1, by1) in boxes:
        bx0, by0, bx1, by1 = max(0, int(bx0)), max(0, int(by0)), min(w, int(bx1)), min(h, int(by1))
        for y in range(by0, by1):
            runs = [(bx0, bx1)]
            for (hx0, hy0, hx1, hy1) in holes:
                if hy0 <= y < hy1:
                    runs = [r for a, b in runs for r in ((a, min(b, int(hx0))), (max(a, int(hx1)), b)) if r[0] < r[1]]
            for a, b in runs:
                yield y, a, b


def compare(a, b, shape, threshold=24):
    """(mean absolute difference per channel, pixels, pixels of which a channel
    differs by more than `threshold`) over `shape`."""
    total = count = over = 0
    for y, x0, x1 in spans(shape, a.size):
        sa, sb = a.span(y, x0, x1), b.span(y, x0, x1)
        count += x1 - x0
        if sa == sb:
            continue
        for i in range(0, len(sa), 3):
            d = (abs(sa[i] - sb[i]), abs(sa[i + 1] - sb[i + 1]), abs(sa[i + 2] - sb[i + 2]))
            total += d[0] + d[1] + d[2]
            over += max(d) > threshold
    return total / (3.0 * max(1, count)), count, over


def same(a, b, shape):
    return all(a.span(y, x0, x1) == b.span(y, x0, x1) for y, x0, x1 in spans(shape, a.size))


def brightness(image, shape):
    total = count = 0
    for y, x0, x1 in spans(shape, image.size):
        total += sum(image.span(y, x0, x1))
        count += x1 - x0
    return total / (3.0 * max(1, count))


def colours(image, step=101):
    """The colours of every step-th pixel."""
    return {image.data[i:i + 3] for i in range(0, len(image.data), 3 * step)}


def whole(size):
    return [(0, 0, size[0], size[1])]


# The overlay's rectangles, from its drawing code (src/screens):
# - menu: PWBGFade.png stretched over the window, nearly opaque over its left
#   third, then a dark panel from x = 80 and the texts on it from x = 100;
# - play: PWBGFadeBottom.png stretched over the window, transparent above
#   0.21 of the height; six lanes 140 px apart around the middle (closer in a
#   window under 823 px), notes 123 px wide, falling from the top; the judgement at 0.18 of the height in the
#   middle; the autoplay notice at the top right in a chart's first 2 s.
def menu_fade_band(size):
    w, h = size
    return [(0, 0, 0.30 * w, h)]


def play_free_corners(size):
    """The top corners the playfield leaves alone: above its bottom fade, beside its lanes."""
    w, h = size
    top = 0.20 * h
    return [(0, 0, w / 2 - 420, top), (w / 2 + 420, 0, w, top)]


def lane_x(width, lane):
    """Lanes 140 px apart from 823 px of width; closer in a narrower window (and
    from 778 px the notes narrow too), so that all six fit."""
    if width >= 823:
        return width / 2 - 350 + 140 * lane
    note = 123 if width >= 778 else 123 * width / 778
    return width / 2 + (lane - 2.5) * (width - note) / 5


def outer_targets(size):
    """The landing targets of the outer lanes (123 px wide, on the line 160 px above the bottom)."""
    w, h = size
    return [(lane_x(w, lane) - 45, h - 160 - 45, lane_x(w, lane) + 45, h - 160 + 45) for lane in (0, 5)]


# ---- frame counts ----

def rate_lines(program, game):
    kinds = ("out",) if game.name == "irrlicht" else ("err",)
    return [(t, float(re.search(r"([\d.]+) frames per second", s).group(1)))
            for t, _, s in program.find(r"[\d.]+ frames per second", kinds=kinds)]


def program_frames(rates, periodic, loop_start, loop_end):
    """The frames the program drew from its loop's start to its end, by its
    own counts. Periodic: each line gives its rate since the line before (the
    first, since the loop began), and the last rate goes on to the loop's end
    (the run quits right after a line). Otherwise one line at the loop's end
    gives the rate over the whole loop."""
    if not periodic:
        t, fps = rates[-1]
        return fps * (t - loop_start)
    total, before = 0.0, loop_start
    for t, fps in rates:
        if t > loop_end:
            break
        total += fps * (t - before)
        before = t
    return total + fps * max(0.0, loop_end - before)


# ---- the runs ----

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def note(what):
    print("      " + what)


class Timer:
    def __init__(self):
        self.t0 = time.monotonic()
        self.marks = []

    def lap(self, what):
        self.marks.append((what, time.monotonic() - self.t0))
        note("%6.1f s  %s" % (self.marks[-1][1], what))


def window_title(game, paths):
    return game.title or paths[game.title_key]


def reset_seen(program, game, size, start):
    """The program's own word that its device was reset after the resize to `size`."""
    if game.reset == "sdl":
        resized = program.wait_for(r"SDL EVENT: Window 1 (changed size|resized) to %dx%d" % size, 30, start=start)
        reset = program.wait_for(r"SDL EVENT: render targets reset", 30, start=start)
        return bool(resized and reset), "SDL: %s; %s" % (resized and resized[2], reset and reset[2])
    resized = program.wait_for(r"^Resizing window \(%d %d\)" % size, 30, start=start, kinds=("debug",))
    reset = program.wait_for(r"^Resetting D3D9 device\.", 30, start=resized and program.lines.index(resized) or start,
                             kinds=("debug",))
    # Its warning on a failed reset follows at once, from the same call.
    failed = program.wait_for(r"^Resetting failed", 1.0, start=start, kinds=("debug",))
    return bool(resized and reset and not failed), "Irrlicht: %s; %s%s" % (
        resized and resized[2], reset and reset[2], "; " + failed[2] if failed else "")


def stable_picture(window, path, size, game, timeout=30):
    """Screenshots until two in a row, 0.5 s apart, agree where the program's
    picture does not move by itself, and that part is not all one colour (the
    program has drawn at this size). Returns the image or None."""
    still = area(whole(size), moving_boxes(game, size))
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        img = screenshot(window, path)
        if img.size == size and last is not None and same(img, last, still) and len(colours(img)) > 1:
            return img
        last = img if img.size == size else None
        time.sleep(0.5)
    return None


# Wine's own word that a process has no display: its desktop process failed to
# start (seen now and then when a program starts right after another ended).
NO_DISPLAY = r"nodrv_CreateWindow|No displays available"


def start(game, paths, args, cwd, log_path, channels="+debugstr"):
    """Starts the program (through the launcher or alone) and waits for its
    window. A start that ends before any window with Wine saying it has no
    display driver (its err:winediag line; SDL: "No displays available"), 20
    to 40 ms after the start while the overlay still sleeps through its first
    second, tested nothing: it is started again, at most twice."""
    for attempt in (1, 2, 3):
        prog = Program(args, cwd, log_path, channels + ",err+winediag")
        window = find_window(window_title(game, paths), 60, prog)
        if window or attempt == 3 or not prog.find(NO_DISPLAY):
            return prog, window
        note("Wine had no display for the program (%s): started again" % prog.find(NO_DISPLAY)[0][2].strip())
        prog.finish(10)
        time.sleep(2.0)


def quit_program(program, window, game, timeout=20, tries=3):
    """The program's own quit keys, until it ends; its exit code (None: it did not end)."""
    for _ in range(tries):
        press(program, window, *game.quit_keys)
        try:
            program.proc.wait(timeout)
            break
        except subprocess.TimeoutExpired:
            pass
    return program.finish(60)


def run_alone(game, paths, game_dir, out):
    """The program without the overlay: its pictures at both sizes, its exit code, its frame rate."""
    exe = os.path.basename(paths[game.exe_key])
    title = window_title(game, paths)
    prog, window = start(game, paths, [exe] + game.args, game_dir, os.path.join(out, "alone-output.txt"))
    result = {"code": None, "small": None, "big": None, "rate": None}
    if not check(window is not None, "the program alone opened its window (%s)" % title):
        prog.proc.kill()
        prog.finish(10)
        return result
    check(place(window, SMALL), "its window went to (0, 0) at %dx%d" % SMALL)
    result["small"] = stable_picture(window, os.path.join(out, "alone-small.png"), SMALL, game)
    mark = prog.mark()
    prog.note("resize to %dx%d" % BIG)
    check(place(window, BIG), "its window went to (0, 0) at %dx%d" % BIG)
    ok, said = reset_seen(prog, game, BIG, mark)
    check(ok, "the program alone reset its device after the resize to %dx%d (%s)" % (BIG + (said,)))
    result["big"] = stable_picture(window, os.path.join(out, "alone-big.png"), BIG, game)
    check(result["small"] is not None and result["big"] is not None,
          "the program alone drew a steady picture at both sizes")
    # Its moving parts stay inside the boxes the comparisons leave out: a
    # second picture a second later agrees with the first everywhere else.
    if result["big"] is not None:
        time.sleep(1.0)
        again = screenshot(window, os.path.join(out, "alone-big-2.png"))
        _, _, n = compare(result["big"], again, area(whole(BIG), moving_boxes(game, BIG)), threshold=0)
        check(n == 0, "the program alone changes nothing outside its moving parts in 1 s (%d pixels)" % n)
    result["code"] = quit_program(prog, window, game)
    check(result["code"] == 0, "the program alone exited with code %s" % result["code"])
    rates = rate_lines(prog, game)
    if rates:
        result["rate"] = rates[-1][1] if game.rate == "at exit" else sum(f for _, f in rates) / len(rates)
    return result


def run_case(name, bin_dir, work, chart):
    game = GAMES[name]
    paths = read_paths_env()
    run_dir = os.path.join(work, "game-" + name)
    out = os.path.join(run_dir, "out")
    timer = Timer()
    game_dir = stage(game, paths, run_dir, bin_dir, chart)
    os.makedirs(out, exist_ok=True)
    chart_notes = pwhost.chart_notes(os.path.join(game_dir, "PulsewickAssets", "maps", chart + ".json"))
    notes, song = len(chart_notes), chart_notes[-1]["time"]
    timer.lap("staged %s" % game_dir)

    alone = run_alone(game, paths, game_dir, out)
    timer.lap("the program alone: exit %s, %s frames/s" % (alone["code"], alone["rate"] and "%.1f" % alone["rate"]))
    if alone["small"] is None or alone["big"] is None:
        return

    exe = os.path.basename(paths[game.exe_key])
    prog, window = start(game, paths, ["PulsewickLauncher.exe", "--wait", exe] + game.args, game_dir,
                         os.path.join(out, "output.txt"))
    if not check(window is not None, "the launcher started the program and its window opened"):
        prog.proc.kill()
        prog.finish(10)
        return

    def give_up():
        quit_program(prog, window, game)

    check(place(window, SMALL), "its window went to (0, 0) at %dx%d" % SMALL)
    attached = prog.wait_for(r"^Pulsewick: attached", 90, kinds=("debug",))
    if not check(attached is not None and "attached as in any Direct3D 9 game" in attached[2],
                 "the overlay attached as in any Direct3D 9 game: %s" % (attached and attached[2])):
        return give_up()
    timer.lap("window and overlay attached")
    time.sleep(0.5)

    # 1. F1 (autoplay), then F2: the menu's background darkens the left of the
    # program's picture, where the program alone draws the same every frame.
    mark = prog.mark()
    toggled = press_until(prog, window, ["F1"],
                          lambda: prog.wait_for(r"^Autoplay: ", 4, start=mark, kinds=("debug",)))
    said = [l[2] for l in prog.find(r"^Autoplay: ", start=mark, kinds=("debug",))]
    if not check(toggled and said == ["Autoplay: ON"], "F1: the debugger output says %s" % said):
        return give_up()
    band = area(menu_fade_band(SMALL), moving_boxes(game, SMALL))
    shots = {}

    def menu_seen():
        shots["menu"], ok = poll(lambda: screenshot(window, os.path.join(out, "menu.png")),
                                 lambda img: img.size == SMALL and compare(img, alone["small"], band)[0] > 20, 4)
        return ok

    press_until(prog, window, ["F2"], menu_seen)
    menu = shots["menu"]
    if menu.size == SMALL:
        diff, n, _ = compare(menu, alone["small"], band)
        check(diff > 20, "F2 opens the menu: its background's nearly opaque left third differs from the program "
              "alone by %.1f (mean, %d pixels that the program alone keeps still)" % (diff, n))
    else:
        check(False, "a menu screenshot at %dx%d (%dx%d)" % (SMALL + menu.size))
    if failures:
        return give_up()
    timer.lap("menu")

    # 2. Right (Select Beatmap), Right (the chart), until the chart loads.
    mark = prog.mark()
    loaded = None
    press(prog, window, "Right")  # opens the list, which only the picture shows
    time.sleep(1.0)
    for _ in range(4):  # starts the chart (or, when the first was lost, opens the list)
        press(prog, window, "Right")
        loaded = prog.wait_for(r"^Beatmap::Load called", 3, start=mark, kinds=("debug",))
        if loaded:
            break
    if not check(loaded is not None, "Right, Right: the chart started (Beatmap::Load called)"):
        return give_up()
    timer.lap("chart started")
    judged_re = r"^(Perfect|Good|Bad|Miss) [-+][\d.]+ ms$"

    # 3. Once half the notes are judged, the resize: the program resets its
    # device, and the playfield goes on at the new size.
    half = prog.wait_for(judged_re, (song / 2 + 10) / SLOWEST_DEVICE, start=mark, count=notes // 2, kinds=("debug",))
    check(half is not None, "half the chart's notes judged before the resize")
    screenshot(window, os.path.join(out, "play-small.png"))
    resize_mark = prog.mark()
    prog.note("resize to %dx%d" % BIG)
    check(place(window, BIG), "its window went to (0, 0) at %dx%d" % BIG)
    ok, said = reset_seen(prog, game, BIG, resize_mark)
    check(ok, "the resize to %dx%d mid-chart: the program reset its device (%s)" % (BIG + (said,)))
    timer.lap("resized mid-chart")
    # Four notes later: the outer lanes' landing targets are drawn where the
    # new size puts them (the right one beyond the old width); beside the
    # lanes above the fade the program's picture is its own.
    later = prog.wait_for(judged_re, 60, start=resize_mark, count=4, kinds=("debug",))
    play = screenshot(window, os.path.join(out, "play.png"))
    if check(later is not None and play.size == BIG,
             "notes judged after the resize, and a playfield screenshot at %dx%d (%dx%d)" % (BIG + play.size)):
        for box in outer_targets(BIG):
            diff, n, _ = compare(play, alone["big"], area([box], moving_boxes(game, BIG)))
            check(diff > 20 and n > 4000, "the playfield is laid out for the new size: the landing target at "
                  "(%.0f, %.0f) differs from the program alone by %.1f (%d pixels)"
                  % ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, diff, n))
        free = area(play_free_corners(BIG), moving_boxes(game, BIG))
        diff, n, changed = compare(play, alone["big"], free, threshold=0)
        check(changed == 0, "mid-chart the program's picture is its own beside the lanes above the fade: of %d "
              "pixels, %d differ from the program alone (mean difference %.2f)" % (n, changed, diff))

    # 4. The chart's end writes its score file.
    score_path = os.path.join(game_dir, "PulsewickAssets", "scores", chart + ".json")
    end = time.monotonic() + (song + 3.0) / SLOWEST_DEVICE
    while not os.path.exists(score_path) and time.monotonic() < end and prog.proc.poll() is None:
        time.sleep(0.2)
    timer.lap("chart ended (score file)")
    problems = pwhost.score_problems(pwhost.read_score(game_dir, chart), notes)
    check(not problems, "score file: plays 1, accuracy 100.0, bestCombo %d (the chart's notes), all-Perfect score%s"
          % (notes, ": " + "; ".join(problems) if problems else ""))
    judged = [l[2] for l in prog.find(judged_re, start=mark, kinds=("debug",))]
    others = sorted(set(j for j in judged if j != "Perfect +0.0 ms"))
    check(len(judged) == notes and not others,
          "every note judged once, Perfect at its own time, before and after the resize: %d lines for %d notes%s"
          % (len(judged), notes, ", others: %s" % others[:5] if others else ""))

    # 5. F2 closes the menu that the chart's end returned to: with the overlay
    # off, the program's picture is its own wherever it keeps still.
    still = area(whole(BIG), moving_boxes(game, BIG))

    def off_seen():
        shots["off"], ok = poll(lambda: screenshot(window, os.path.join(out, "off.png")),
                                lambda img: img.size == BIG and same(img, alone["big"], still), 4)
        return ok

    press_until(prog, window, ["F2"], off_seen)
    off = shots["off"]
    if off.size == BIG:
        diff, n, changed = compare(off, alone["big"], still, threshold=0)
        check(changed == 0, "with the overlay off after the chart, the program's picture is its own: of %d pixels "
              "it keeps still, %d differ from the program alone (mean difference %.2f)" % (n, changed, diff))
    else:
        check(False, "a screenshot at %dx%d with the overlay off (%dx%d)" % (BIG + off.size))
    timer.lap("overlay off")
    if game.rate == "periodic":  # quit right after a count, see program_frames
        prog.wait_for(r"frames per second", 8, start=prog.mark(), kinds=("err",))

    # 6. The program's own quit keys; the launcher returns its exit code.
    code = quit_program(prog, window, game)
    quits = [l[0] for l in prog.find(r"^keys down: " + re.escape("+".join(game.quit_keys)), kinds=("test",))]
    timer.lap("program ended")
    check(code == 0, "the program exited cleanly: the launcher returned its exit code %s" % code)

    # 7. Once per presented frame: the overlay's count (said when the
    # program's window is destroyed) against the program's own. The overlay counts from its first frame, about a second after the
    # library loads, to its last; the program from its loop's start to its
    # end. The frames it drew before the overlay attached are few (the first
    # frames of a Direct3D device under Wine take long) and only lower the
    # ratio; the overlay cannot count more presents than the program made.
    # One present counted twice gives 2, every other one missed 0.5.
    counted = prog.find(r"^Pulsewick: \d+ overlay frames in [\d.]+ s, \d+ device resets", kinds=("debug",))
    rates = rate_lines(prog, game)
    started = prog.find(game.loop_start[0], kinds=(game.loop_start[1],))
    if check(bool(counted) and bool(rates) and bool(started) and bool(quits),
             "the overlay's frame count at the process's end (%s) and the program's own (%s frames/s)"
             % (counted[-1][2] if counted else "missing: the process ended with code %s without the overlay's "
                "line, which it writes when the program's window goes and again, if frames ran since, when the process "
                "unloads it" % code,
                ", ".join("%.2f" % r for _, r in rates) if rates else "missing")):
        m = re.search(r"(\d+) overlay frames in ([\d.]+) s, (\d+) device resets", counted[-1][2])
        overlay_frames, span, overlay_resets = int(m.group(1)), float(m.group(2)), int(m.group(3))
        # The device resets the overlay went through: the program's own, since it attached.
        after = prog.lines.index(attached)
        program_resets = len(prog.find(game.reset_line[0], start=after, kinds=(game.reset_line[1],)))
        check(overlay_resets == program_resets >= 1, "the overlay went through the program's device resets: it "
              "counted %d, the program reset its device %d times after the overlay attached"
              % (overlay_resets, program_resets))
        loop_start = started[0][0]
        loop_end = quits[-1] if game.rate == "periodic" else rates[-1][0]
        drawn = program_frames(rates, game.rate == "periodic", loop_start, loop_end)
        ratio = overlay_frames / drawn
        check(0.9 <= ratio <= 1.02, "the overlay ran once per presented frame: %d overlay frames in %.2f s, the "
              "program drew %.0f in its %.2f s (its loop began %.2f s before the overlay attached): ratio %.3f"
              % (overlay_frames, span, drawn, loop_end - loop_start, attached[0] - loop_start, ratio))
    timer.lap("done")


# ---- the benchmark: frames per second alone and with the overlay in play ----

FPS_LINE = re.compile(r"trace:fps:wined3d\w*present (\w+) @ approx ([\d.]+)fps")


def presented_rate(program, start, end):
    """Frames per second presented between `start` and `end` (monotonic times), by
    Wine's fps channel: for each swap chain, a line every 1.5 s or more with the
    rate since the line before. Only the periods wholly inside are taken."""
    with program.cv:
        found = [(t, FPS_LINE.search(s)) for t, _, s in program.lines]
    found = [(t, m.group(1), float(m.group(2))) for t, m in found if m]
    chains = [c for _, c, _ in found]
    chain = max(set(chains), key=chains.count) if chains else None  # the program's swap chain
    lines = [(t, fps) for t, c, fps in found if c == chain]
    frames = seconds = 0.0
    for (t0, _), (t1, fps) in zip(lines, lines[1:]):
        if t0 >= start and t1 <= end:
            frames += fps * (t1 - t0)
            seconds += t1 - t0
    return frames / seconds if seconds else None


def resident_anon_kb(exe):
    """The program's resident anonymous memory (KiB): what Wine reports to the
    program itself as its commit (pagefile) figure. None when it is not found."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            argv0 = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")[0].decode(errors="replace")
            if not argv0.lower().endswith(exe.lower()) or "launcher" in argv0.lower():
                continue
            status = open("/proc/%s/status" % pid).read()
        except OSError:
            continue
        kb = [int(m) for m in re.findall(r"^(?:RssAnon|VmSwap):\s+(\d+)", status, re.M)]
        if kb:
            return sum(kb)
    return None


def measure(prog, window, out, label, seconds, exe=None):
    """The presented frame rate at each size, `seconds` long after 2 s of settling
    (the first frames after a start or a reset); with `exe`, also the program's
    memory at the end ("anon_kb")."""
    rates = {}
    for size in (SMALL, BIG):
        if not place(window, size):
            break
        time.sleep(2.0)
        began = time.monotonic()
        time.sleep(seconds)
        rates[size] = presented_rate(prog, began, time.monotonic())
        screenshot(window, os.path.join(out, "bench-%s-%dx%d.png" % ((label,) + size)))
    if exe:
        rates["anon_kb"] = resident_anon_kb(exe)
    return rates


def bench_run(game, paths, game_dir, out, overlay, seconds):
    """One run of the program: alone ({"alone": rates}), or through the launcher
    with the overlay attached and off, then playing the demo chart under
    autoplay ({"off": rates, "play": rates}); rates by window size."""
    exe = os.path.basename(paths[game.exe_key])
    args = (["PulsewickLauncher.exe", "--wait"] if overlay else []) + [exe] + game.args
    prog, window = start(game, paths, args, game_dir,
                         os.path.join(out, "bench-%s.txt" % ("overlay" if overlay else "alone")), "+debugstr,+fps")
    result = {}
    if window is None or not place(window, SMALL):
        if window is None:
            prog.proc.kill()
        prog.finish(10)
        return result
    if not overlay:
        result["alone"] = measure(prog, window, out, "alone", seconds, exe)
        quit_program(prog, window, game)
        return result
    if prog.wait_for(r"^Pulsewick: attached", 90, kinds=("debug",)):
        result["off"] = measure(prog, window, out, "off", seconds, exe)
        place(window, SMALL)
        mark = prog.mark()
        press_until(prog, window, ["F1"], lambda: prog.wait_for(r"^Autoplay: ", 4, start=mark, kinds=("debug",)))
        for _ in range(2):  # F2, then Right until the chart loads; a lost F2 shows as no load
            press(prog, window, "F2")
            time.sleep(1.0)
            for _ in range(3):
                press(prog, window, "Right")
                if prog.wait_for(r"^Beatmap::Load called", 2, start=mark, kinds=("debug",)):
                    break
            if prog.find(r"^Beatmap::Load called", start=mark, kinds=("debug",)):
                break
        if prog.find(r"^Beatmap::Load called", start=mark, kinds=("debug",)):
            result["play"] = measure(prog, window, out, "play", seconds, exe)
            # the chart must not have ended inside the measurement
            if os.path.exists(os.path.join(game_dir, "PulsewickAssets", "scores", CHART + ".json")):
                del result["play"]
    quit_program(prog, window, game)
    return result


def bench(names, bin_dir, work, seconds):
    paths = read_paths_env()
    rows = []

    def fps(v):
        return "%.1f" % v if v else "-"

    def ms(a, b):
        return "%.2f" % (1000.0 / b - 1000.0 / a) if a and b else "-"

    for name in names:
        game = GAMES[name]
        run_dir = os.path.join(work, "bench-" + name)
        out = os.path.join(run_dir, "out")
        game_dir = stage(game, paths, run_dir, bin_dir)
        os.makedirs(out, exist_ok=True)
        alone = bench_run(game, paths, game_dir, out, False, seconds).get("alone", {})
        overlay = bench_run(game, paths, game_dir, out, True, seconds)
        for size in (SMALL, BIG):
            a, o, p = alone.get(size), overlay.get("off", {}).get(size), overlay.get("play", {}).get(size)
            rows.append((name, "%dx%d" % size, fps(a), fps(o), fps(p), ms(a, o), ms(a, p)))
            print("%-17s %-9s alone %s, overlay off %s, overlay in play %s frames/s; added per frame: off %s ms, "
                  "play %s ms (load average %.2f)" % (rows[-1] + (os.getloadavg()[0],)), flush=True)
        kb = [r.get("anon_kb") for r in (alone, overlay.get("off", {}), overlay.get("play", {}))]
        if kb[0]:
            added = ["%+.1f MB" % ((k - kb[0]) / 1024.0) if k else "-" for k in kb[1:]]
            print("%-17s memory at %dx%d (resident anonymous, Wine's commit figure): alone %.1f MB; added by the "
                  "overlay: off %s, in play %s" % ((name,) + BIG + (kb[0] / 1024.0,) + tuple(added)), flush=True)
    print()
    print("| program | window | alone (frames/s) | overlay off | overlay in play | added per frame, off (ms) "
          "| added per frame, play (ms) |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        print("| %s |" % " | ".join(row))
    return all("-" not in row for row in rows)


def main():
    args = sys.argv[1:]
    chart = CHART
    if "--chart" in args:  # another chart of assets/PulsewickAssets/maps, for a quicker look
        i = args.index("--chart")
        chart = args[i + 1]
        del args[i:i + 2]
    if len(args) < 3 or (args[0] not in GAMES and args[0] != "bench"):
        sys.exit(__doc__)
    paths = read_paths_env()
    if paths is None:
        print("SKIP: the third-party test programs are not built (%s/paths.env is missing): run "
              "scripts/build-test-games.sh (scripts/install-deps.sh runs it)" % CACHE)
        sys.exit(SKIP)
    pwhost.check_services()
    name, bin_dir, work = args[0], os.path.abspath(args[1]), os.path.abspath(args[2])
    if name == "bench":
        seconds = 15.0
        if "--seconds" in args:
            i = args.index("--seconds")
            seconds = float(args[i + 1])
            del args[i:i + 2]
        names = [a for a in args[3:] if a in GAMES] or list(GAMES)
        sys.exit(0 if bench(names, bin_dir, work, seconds) else 1)
    t0 = time.monotonic()
    run_case(name, bin_dir, work, chart)
    print("%s: %s in %.0f s" % (name, "FAILED (%d)" % len(failures) if failures else "passed", time.monotonic() - t0))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
