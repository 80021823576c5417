#!/usr/bin/env python3
"""Two long measurements of the overlay in the substitute host (win64 lane),
run by scripts/soak.sh, which builds, stages nothing and starts the services.

  soak-run.py soak BIN_DIR WORK_DIR [CHARTS]
      CHARTS (20) plays of a five-second chart back to back under autoplay, a
      device Reset in the middle of every play and another in the menu between
      plays; memory and handles of the host at the start and the end.
  soak-run.py cost BIN_DIR WORK_DIR [ROUNDS]
      frame times with and without the overlay over the same 600 frames, the
      overlay in Play mode with 16 notes on screen; ROUNDS (2) pairs of runs.
"""
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pwhost  # noqa: E402
from pwhost import frames, keys  # noqa: E402

ASSETS = os.path.join(pwhost.ROOT, "assets", "PulsewickAssets")


def write_chart(path, title, audio, offset, notes):
    base = json.load(open(os.path.join(ASSETS, "maps", "short.json"), encoding="utf-8"))
    base.update(title=title, audio=audio, offset=offset, notes=notes)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(base, f, indent=4)


class ProcessWatch(threading.Thread):
    """Samples the host process from the Linux side while it runs: resident
    memory, threads, open descriptors, and the descriptors of its wineserver
    (Wine keeps the file and event handles of its processes there). The host
    log's own handle count is 0 under Wine, which does not count them."""

    def __init__(self, run_dir):
        super().__init__(daemon=True)
        self.run_dir, self.samples, self.done = os.path.realpath(run_dir), [], False

    def find(self, name):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                cmd = open("/proc/%s/cmdline" % pid, "rb").read()
                if name in cmd and os.path.realpath(os.readlink("/proc/%s/cwd" % pid)) == self.run_dir:
                    return pid
            except OSError:
                pass
        return None

    def sample(self, pid, server):
        status = dict(l.split(":", 1) for l in open("/proc/%s/status" % pid).read().splitlines() if ":" in l)
        fds = len(os.listdir("/proc/%s/fd" % pid))
        server_fds = len(os.listdir("/proc/%s/fd" % server)) if server else -1
        return (time.time(), int(status["VmRSS"].split()[0]), int(status["Threads"]), fds, server_fds)

    def run(self):
        pid = None
        while not self.done and pid is None:
            pid = self.find(b"PulsewickHost.exe")
            time.sleep(0.5)
        server = None
        for p in os.listdir("/proc"):
            try:
                if p.isdigit() and b"wineserver" in open("/proc/%s/cmdline" % p, "rb").read():
                    env = open("/proc/%s/environ" % p, "rb").read().split(b"\0")
                    if ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() in env:
                        server = p
            except OSError:
                pass
        while not self.done:
            try:
                self.samples.append(self.sample(pid, server))
            except (OSError, KeyError):
                break
            time.sleep(2.0)


def soak(bin_dir, work, charts):
    run_dir = os.path.join(work, "soak")
    chart = os.path.join(work, "soak.json")
    os.makedirs(work, exist_ok=True)
    # The first four notes of short.json, moved two seconds earlier: a play of
    # about five and a half seconds, the end countdown included.
    notes = pwhost.chart_notes(os.path.join(ASSETS, "maps", "short.json"))[:4]
    write_chart(chart, "Soak", "PulsewickAssets/songs/short.mp3", 2.0 - 0.0251, notes)
    pwhost.stage(run_dir, bin_dir, maps=[chart])

    cycle = frames(8.0)
    first = 220
    plan, resets = [(120, "F1"), (140, "F2"), (170, "RIGHT")], []
    for i in range(charts):
        c = first + i * cycle
        if i > 0:
            plan.append((c - frames(0.5), "UP"))  # the last chart's results page goes on to the list
        plan.append((c, "RIGHT"))
        resets += [c + frames(2.5), c + frames(7.0)]  # mid-play, then in the menu
    last = first + charts * cycle + 30
    watch = ProcessWatch(run_dir)
    watch.start()
    t0 = time.time()
    run = pwhost.run_host(run_dir, ["--frames", str(last), "--mem-every", str(cycle), "--keys", keys(*plan),
                                    "--reset", ",".join(map(str, resets))], timeout=3600)
    watch.done = True
    watch.join()
    wall = time.time() - t0

    score = pwhost.read_score(run_dir, "soak") or {}
    ok_resets = len([l for l in run.lines(r": reset to \d+x\d+: hr 0x00000000")])
    print("soak: %d plays of a %d-note chart planned, %d device resets (%d returned D3D_OK), %.0f s wall"
          % (charts, len(notes), len(resets), ok_resets, wall))
    print("  %s; %s" % (run.describe(), (run.lines(r"\] run: ") or ["no run line"])[0].split("] ", 1)[-1]))
    print("  score file: plays %s, bestCombo %s, lastResult %s" % (score.get("plays"), score.get("bestCombo"),
                                                                  score.get("lastResult")))
    rows = [l.split("] ", 1)[-1] for l in run.log if ": memory: " in l]
    if len(rows) > 6:
        rows = rows[:3] + ["..."] + rows[-3:]
    print("  host log (GetProcessMemoryInfo, GetProcessHandleCount, GetGuiResources):")
    for l in rows:
        print("    " + l)
    if watch.samples:
        s = watch.samples
        print("  Linux side (every 2 s, %d samples): RSS KiB, threads, host fds, wineserver fds" % len(s))
        for label, row in (("start", s[0]), ("after 1st play", s[min(len(s) - 1, 8)]), ("end", s[-1])):
            print("    %-15s RSS %7d  threads %3d  fds %4d  wineserver fds %4d" % ((label,) + row[1:]))
        tail = s[len(s) // 4:]
        print("    last three quarters: RSS %d..%d KiB, threads %d..%d, fds %d..%d, wineserver fds %d..%d" % (
            min(x[1] for x in tail), max(x[1] for x in tail), min(x[2] for x in tail), max(x[2] for x in tail),
            min(x[3] for x in tail), max(x[3] for x in tail), min(x[4] for x in tail), max(x[4] for x in tail)))
    with open(os.path.join(work, "soak-samples.csv"), "w") as f:
        f.write("time,rss_kib,threads,fds,wineserver_fds\n")
        for x in watch.samples:
            f.write("%.1f,%d,%d,%d,%d\n" % x)
    return 0 if run.ok() and score.get("plays") == charts else 1


def cost(bin_dir, work, rounds):
    os.makedirs(work, exist_ok=True)
    chart = os.path.join(work, "dense.json")
    # Eight notes a second for a minute at 120 BPM: quarter beats, so the 16
    # notes that the playfield examines are all on screen at once.
    lanes = [1, 4, 2, 3, 0, 5, [1, 4], 3]
    notes = [{"time": round(0.5 + 0.125 * i, 6), "lane": lanes[i % len(lanes)]} for i in range(8 * 60)]
    write_chart(chart, "Dense", "PulsewickAssets/songs/demo.mp3", -0.0251, notes)
    start, count = 220, 600
    begin = start + 60  # after the chart's first frames (texture loads)
    args = ["--frames", str(begin + count), "--timing-from", str(begin),
            "--keys", keys((120, "F1"), (140, "F2"), (170, "RIGHT"), (start, "RIGHT"))]
    results = {"overlay": [], "host alone": []}
    for r in range(rounds):
        for label, extra in (("overlay", []), ("host alone", ["--no-dll"])):
            run_dir = os.path.join(work, "cost-%s-%d" % ("dll" if not extra else "nodll", r))
            pwhost.stage(run_dir, bin_dir, maps=[chart])
            run = pwhost.run_host(run_dir, args + extra + ["--timing-csv", "frames.csv",
                                                           "--shot", "%d:play.png" % (begin + count // 2)])
            es, fr = run.summary("EndScene call"), run.summary("frame CPU time")
            if label == "overlay":
                m = run.transform_at_shot("play.png")
                if m is None or all(abs(v - (1.0 if i % 5 == 0 else 0.0)) < 1e-6 for i, v in enumerate(m)):
                    print("  warning: round %d: the chart was not playing at the middle of the window" % r)
            results[label].append((es, fr))
            print("  round %d %-10s EndScene mean %.4f ms p99 %.4f | frame CPU mean %.4f ms p99 %.4f | %s"
                  % (r, label, es["mean"], es["p99"], fr["mean"], fr["p99"],
                     run.lines(r"\] run: ")[0].split("run: ")[1]))

    def avg(label, which, key):
        return sum(x[which][key] for x in results[label]) / len(results[label])

    print("overlay cost over %d frames (Play mode, 16 notes on screen), mean of %d rounds:" % (count, rounds))
    for which, name in ((0, "EndScene call"), (1, "frame CPU time")):
        a, b = avg("overlay", which, "mean"), avg("host alone", which, "mean")
        pa, pb = avg("overlay", which, "p99"), avg("host alone", which, "p99")
        print("  %-15s with overlay mean %.4f ms (p99 %.4f), host alone mean %.4f ms (p99 %.4f): overlay share "
              "%.4f ms per frame (p99 difference %.4f)" % (name, a, pa, b, pb, a - b, pa - pb))
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] not in ("soak", "cost"):
        sys.exit(__doc__)
    pwhost.check_services()
    what, bin_dir, work = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    n = int(sys.argv[4]) if len(sys.argv) > 4 else (20 if what == "soak" else 2)
    sys.exit(soak(bin_dir, work, n) if what == "soak" else cost(bin_dir, work, n))
