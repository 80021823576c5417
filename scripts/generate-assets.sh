#!/usr/bin/env bash
# generate-assets.sh - draws and synthesises every asset that Pulsewick ships.
#
# Everything under assets/ is made here, from nothing but ImageMagick (convert),
# SoX (with libsox-fmt-mp3) and python3's standard library; no outside art or
# sound goes in. The outputs are committed, so this only needs running after a
# change to it. Deterministic: fixed parameters, no unseeded randomness, PNGs
# written without time stamps (SoX runs in repeatable mode).
#
# It writes:
#   assets/PulsewickAssets/
#     PW<Lane>.png, PW<Lane>_Land.png, PW<Lane>_Flash.png  128x128 note, hollow
#         landing target and lit target for the six lanes (SpinSlow, ArrowLeft,
#         ArrowDown, ArrowUp, ArrowRight, SpinQuick)
#     PWJudgePerfect/Good/Bad/Miss.png   512x128 judgement words
#     PWNum0..9.png, PWNumX.png          256x256 score/combo glyphs, ink centred
#     PWBGFadeBottom.png                 32x512 fade stretched over the playfield
#     PWBGFade.png                       1920x1080 menu panel, dark on the left
#     PWTick.png                         4x32 white bar: a tick of the hit-error meter
#     PWPanel.png                        256x256 dark translucent panel behind the
#                                        text of the menu, calibration and recorder
#     PWsoft.mp3                         the hit tick
#     PWClick.wav                        the calibration beat: 2 s, a click every 0.5 s
#                                        from 0 (a WAV: its first sample is time 0)
#     songs/demo.mp3, songs/short.mp3    two songs of our own
#     maps/demo.json, maps/short.json    their charts, timed from the same
#                                        numbers that placed the audio
#     scores/.gitkeep
#   assets/Pulsewick.ini                 every setting at its default (precise input
#                                        on), commented
#
# All lettering (judgements, digits) uses a small stroke alphabet defined
# below, so no font file is involved either.
#
# Usage: scripts/generate-assets.sh [all|images|sounds|charts|preview]
#   (default all; from anywhere). preview only writes a contact sheet of the
#   committed textures, over grey and over a busy backdrop, to
#   ${TMPDIR:-/tmp}/pulsewick-contact-sheet.png, for checking them by eye.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for tool in convert sox python3; do
    command -v "$tool" >/dev/null || { echo "generate-assets: $tool is missing" >&2; exit 1; }
done
sox -h 2>/dev/null | grep -q 'FORMATS:.* mp3' || { echo "generate-assets: sox cannot write mp3 (install libsox-fmt-mp3)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if [[ "${1:-}" == preview ]]; then
    A=$ROOT/assets/PulsewickAssets
    SHEET=${TMPDIR:-/tmp}/pulsewick-contact-sheet.png
    lanes=(PWSpinSlow PWArrowLeft PWArrowDown PWArrowUp PWArrowRight PWSpinQuick)
    files=()
    for suffix in "" _Land _Flash; do for l in "${lanes[@]}"; do files+=("$A/$l$suffix.png"); done; done
    montage "${files[@]}" -tile 6x -geometry 128x128+6+6 -background '#808080' "$WORK/grey.png"
    montage "${files[@]}" -tile 6x -geometry 128x128+6+6 -background none "$WORK/clear.png"
    convert -size 840x420 gradient:'#6a8fc8'-'#2a3a28' \
        -fill '#d8d0b0' -draw 'polygon 0,300 840,250 840,420 0,420' \
        -fill '#303030' -draw 'rectangle 90,40 260,380' -fill '#f0f0f0' -draw 'rectangle 470,40 650,250' \
        -fill '#8a5030' -draw 'circle 600,330 660,390' "$WORK/clear.png" -gravity center -composite "$WORK/busy.png"
    montage "$A"/PWJudge{Perfect,Good,Bad,Miss}.png -tile 2x -geometry 512x128+6+6 -background '#808080' "$WORK/judge.png"
    montage "$A"/PWNum{0,1,2,3,4,5,6,7,8,9,X}.png -tile 11x -geometry 128x128+2+2 -background '#808080' "$WORK/nums.png"
    convert -size 480x270 pattern:checkerboard \( "$A/PWBGFade.png" -resize 480x270! \) -composite "$WORK/menu.png"
    convert -size 64x270 pattern:checkerboard \( "$A/PWBGFadeBottom.png" -resize 64x270! \) -composite "$WORK/fade.png"
    convert \( "$WORK/grey.png" "$WORK/busy.png" +smush 12 \) "$WORK/judge.png" "$WORK/nums.png" \
        \( "$WORK/menu.png" "$WORK/fade.png" -background '#808080' +smush 12 \) \
        -background '#808080' -gravity center -smush 12 -bordercolor '#808080' -border 12 "$SHEET"
    echo "generate-assets: contact sheet in $SHEET"
    exit 0
fi
PW_STAGE=${1:-all}
export ROOT WORK PW_STAGE

python3 - <<'PY'
import array, json, math, operator, os, subprocess, sys

ROOT = os.environ["ROOT"]
WORK = os.environ["WORK"]
OUT = os.path.join(ROOT, "assets")
PA = os.path.join(OUT, "PulsewickAssets")
for d in ("", "songs", "maps", "scores"):
    os.makedirs(os.path.join(PA, d), exist_ok=True)

def run(cmd):
    subprocess.run([str(c) for c in cmd], check=True)

_tmp = [0]
def tmp(ext="png"):
    _tmp[0] += 1
    return os.path.join(WORK, "t%05d.%s" % (_tmp[0], ext))

# ---------------------------------------------------------------- colours --
def rgb(h):
    h = h.lstrip("#")
    return [int(h[i:i + 2], 16) for i in (0, 2, 4)]

def hexc(c):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(v)))) for v in c)

def mix(a, b, t):
    a, b = rgb(a), rgb(b)
    return hexc([a[i] + (b[i] - a[i]) * t for i in range(3)])

# ------------------------------------------------------------- mask layer --
# Shapes are lists of primitives in 1x pixel coordinates:
#   ("fill", points, round)  filled polygon, corners rounded by a stroke of width `round`
#   ("line", points, width)  polyline with round caps and joins
# Masks are drawn supersampled (SS) and everything is reduced at the end, so
# outlines made by growing the shape keep smooth edges.
SS = 2
PNG_OUT = ["-strip", "-define", "png:exclude-chunks=date,time"]

def mvg(prims, grow):
    out = ["stroke-linecap round", "stroke-linejoin round"]
    for kind, pts, width in prims:
        sw = (width + 2 * grow) * SS
        coords = " ".join("%.2f,%.2f" % (x * SS, y * SS) for x, y in pts)
        if kind == "fill":
            out.append("fill white " + ("stroke white stroke-width %.2f" % sw if sw > 0 else "stroke none"))
            out.append("polygon " + coords)
        else:
            out.append("fill none stroke white stroke-width %.2f" % max(sw, 0.5))
            out.append("polyline " + coords)
    return "\n".join(out)

class Layers:
    """Builds one image from masks at SS times its final size."""
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.size = "%dx%d" % (w * SS, h * SS)
        self.stack = []

    def mask(self, prims, grow=0.0):
        p = tmp()
        run(["convert", "-size", self.size, "xc:black", "-draw", mvg(prims, grow), "-colorspace", "Gray", p])
        return p

    def morph(self, m, op, r):
        p = tmp()
        run(["convert", m, "-morphology", op, "Disk:%g" % (r * SS), p])
        return p

    def minus(self, a, b):
        p = tmp()
        run(["convert", a, b, "-compose", "Minus_Src", "-composite", p])
        return p

    def times(self, a, b):
        p = tmp()
        run(["convert", a, b, "-compose", "Multiply", "-composite", p])
        return p

    def blur(self, m, sigma):
        p = tmp()
        run(["convert", m, "-blur", "0x%g" % (sigma * SS), p])
        return p

    def vramp(self, top, bottom, y0=0.0, y1=1.0):
        """Grey mask: `top` above y0, `bottom` below y1 (fractions of height), linear between."""
        p = tmp()
        H = self.h * SS
        a, b = int(round(y0 * H)), int(round(y1 * H))
        parts = []
        if a > 0:
            parts += ["(", "-size", "%dx%d" % (self.w * SS, a), "xc:gray%g" % (top * 100), ")"]
        parts += ["(", "-size", "%dx%d" % (self.w * SS, b - a), "gradient:gray%g-gray%g" % (top * 100, bottom * 100), ")"]
        if b < H:
            parts += ["(", "-size", "%dx%d" % (self.w * SS, H - b), "xc:gray%g" % (bottom * 100), ")"]
        run(["convert", *parts, "-append", "-colorspace", "Gray", p])
        return p

    def solid(self, m, colour, alpha=1.0):
        p = tmp()
        run(["convert", m, "-background", colour, "-alpha", "shape",
             "-channel", "A", "-evaluate", "multiply", "%g" % alpha, "+channel", p])
        self.stack.append(p)

    def gradient(self, m, stops, alpha=1.0):
        """Vertical gradient through `stops` (top to bottom) seen through mask m."""
        p = tmp()
        H = self.h * SS
        n = len(stops) - 1
        parts = []
        for i in range(n):
            hh = H * (i + 1) // n - H * i // n
            parts += ["(", "-size", "%dx%d" % (self.w * SS, hh), "gradient:%s-%s" % (stops[i], stops[i + 1]), ")"]
        run(["convert", *parts, "-append", "(", m, ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
             "-channel", "A", "-evaluate", "multiply", "%g" % alpha, "+channel", p])
        self.stack.append(p)

    def save(self, path):
        cmd = ["convert", "-size", self.size, "xc:none"]
        for p in self.stack:
            cmd += [p, "-composite"]
        cmd += ["-resize", "%dx%d!" % (self.w, self.h), *PNG_OUT, "PNG32:" + path]
        run(cmd)

# ------------------------------------------------------------ geometry ----
def arc(cx, cy, rx, ry, a0, a1, step=5.0):
    n = max(2, int(abs(a1 - a0) / step) + 1)
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / (n - 1))),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / (n - 1)))) for i in range(n)]

def xform(prims, f):
    return [(k, [f(x, y) for x, y in pts], w) for k, pts, w in prims]

# ------------------------------------------------------ stroke alphabet ---
# Centre lines on a cap height of 1 (y down), x from 0; width is the advance
# of the centre lines. Round caps and joins give the letters their shape.
def glyph(ch):
    L = lambda *p: ("line", list(p), 0)
    if ch == "0": return 0.62, [("line", arc(0.31, 0.31, 0.31, 0.31, 180, 360) + arc(0.31, 0.69, 0.31, 0.31, 0, 180) + [(0, 0.31)], 0)]
    if ch == "1": return 0.50, [L((0.06, 0.22), (0.34, 0.0), (0.34, 1.0)), L((0.04, 1.0), (0.60, 1.0))]
    if ch == "2": return 0.62, [("line", arc(0.31, 0.30, 0.31, 0.30, 195, 375) + [(0.0, 1.0), (0.64, 1.0)], 0)]
    if ch == "3": return 0.62, [("line", arc(0.30, 0.25, 0.28, 0.25, 200, 450) , 0),
                                ("line", [(0.16, 0.5)] + arc(0.31, 0.745, 0.31, 0.255, 270, 520), 0)]
    if ch == "4": return 0.64, [L((0.48, 1.0), (0.48, 0.0), (0.0, 0.68), (0.66, 0.68))]
    if ch == "5": return 0.62, [L((0.58, 0.0), (0.06, 0.0), (0.03, 0.47)),
                                ("line", [(0.03, 0.47)] + arc(0.31, 0.685, 0.31, 0.315, 230, 500), 0)]
    if ch == "6": return 0.62, [("line", arc(0.40, 0.62, 0.40, 0.62, 280, 180) + arc(0.31, 0.69, 0.31, 0.31, 180, 540), 0)]
    if ch == "7": return 0.62, [L((0.0, 0.0), (0.64, 0.0), (0.20, 1.0))]
    if ch == "8": return 0.62, [("line", arc(0.31, 0.245, 0.26, 0.245, 90, 450), 0),
                                ("line", arc(0.31, 0.745, 0.31, 0.255, 270, 630), 0)]
    if ch == "9":
        w, pr = glyph("6")
        return w, xform(pr, lambda x, y: (w - x, 1.0 - y))
    if ch == "X": return 0.64, [L((0.0, 0.0), (0.64, 1.0)), L((0.64, 0.0), (0.0, 1.0))]
    if ch == "P": return 0.56, [("line", [(0, 1), (0, 0), (0.28, 0)] + arc(0.28, 0.27, 0.28, 0.27, 270, 450) + [(0, 0.54)], 0)]
    if ch == "R":
        w, pr = glyph("P")
        return 0.60, pr + [L((0.26, 0.54), (0.60, 1.0))]
    if ch == "E": return 0.52, [L((0.52, 0), (0, 0), (0, 1), (0.52, 1)), L((0, 0.5), (0.42, 0.5))]
    if ch == "F": return 0.50, [L((0.52, 0), (0, 0), (0, 1)), L((0, 0.5), (0.42, 0.5))]
    if ch == "C": return 0.62, [("line", arc(0.36, 0.5, 0.36, 0.5, 318, 42), 0)]
    if ch == "G": return 0.68, [("line", arc(0.36, 0.5, 0.36, 0.5, 318, 20) + [(0.70, 0.56), (0.40, 0.56)], 0)]
    if ch == "O": return 0.76, [("line", arc(0.38, 0.5, 0.38, 0.5, 0, 360), 0)]
    if ch == "D": return 0.64, [("line", [(0.22, 0), (0, 0), (0, 1), (0.22, 1)] + arc(0.22, 0.5, 0.42, 0.5, 90, -90), 0)]
    if ch == "B": return 0.60, [("line", [(0, 0.48), (0, 0), (0.27, 0)] + arc(0.27, 0.24, 0.27, 0.24, 270, 450) + [(0, 0.48)], 0),
                                ("line", [(0, 0.48), (0, 1), (0.29, 1)] + arc(0.29, 0.74, 0.31, 0.26, 90, -90) + [(0.0, 0.48)], 0)]
    if ch == "A": return 0.68, [L((0, 1), (0.34, 0), (0.68, 1)), L((0.13, 0.64), (0.55, 0.64))]
    if ch == "M": return 0.78, [L((0, 1), (0, 0), (0.39, 0.62), (0.78, 0), (0.78, 1))]
    if ch == "I": return 0.0, [L((0, 0), (0, 1))]
    if ch == "S": return 0.60, [("line", arc(0.30, 0.25, 0.28, 0.25, 330, 90) + arc(0.30, 0.75, 0.30, 0.25, 270, 520), 0)]
    if ch == "T": return 0.62, [L((0, 0), (0.62, 0)), L((0.31, 0), (0.31, 1))]
    raise KeyError(ch)

def text_prims(text, cap, stroke, gap, skew):
    """Lays out text; returns prims in pixels (origin at the text's top left) and the centre-line box."""
    prims, x = [], 0.0
    for i, ch in enumerate(text):
        w, pr = glyph(ch)
        prims += [(k, [(x + px * cap, py * cap) for px, py in pts], stroke) for k, pts, _ in pr]
        x += w * cap + (stroke + gap if i + 1 < len(text) else 0)
    prims = xform(prims, lambda px, py: (px + skew * (cap / 2 - py), py))
    xs = [p[0] for _, pts, _ in prims for p in pts]
    return prims, min(xs), max(xs)

def place(prims, x0, x1, cap, w, h, dx=0.0):
    """Centres laid-out text (ink box x0..x1, 0..cap) in a w x h canvas."""
    ox = (w - (x1 - x0)) / 2 - x0 + dx
    oy = (h - cap) / 2
    return xform(prims, lambda x, y: (x + ox, y + oy))

# --------------------------------------------------------------- lanes ----
LANES = [("PWSpinSlow", "#a064ff"), ("PWArrowLeft", "#ff4fb4"), ("PWArrowDown", "#2ab4ff"),
         ("PWArrowUp", "#3ee070"), ("PWArrowRight", "#ffb02a"), ("PWSpinQuick", "#ff4a3a")]
N = 128
C = N / 2

def arrow(direction):
    # A broad chevron arrow pointing up, turned to `direction` (quarter turns clockwise).
    u = [(0, -0.80), (0.80, 0.0), (0.54, 0.26), (0.25, -0.03), (0.25, 0.80),
         (-0.25, 0.80), (-0.25, -0.03), (-0.54, 0.26), (-0.80, 0.0)]
    s = 56
    rot = {"up": (1, 0), "right": (0, 1), "down": (-1, 0), "left": (0, -1)}[direction]
    c, sn = rot
    pts = [(C + s * (x * c - y * sn), C + s * (x * sn + y * c)) for x, y in u]
    return [("fill", pts, 9)]

def arrowhead(cx, cy, r, ang, length, half):
    a = math.radians(ang)
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)        # clockwise tangent (y down)
    nx, ny = math.cos(a), math.sin(a)
    bx, by = px - tx * 3, py - ty * 3
    return ("fill", [(bx + nx * half, by + ny * half), (px + tx * length, py + ty * length),
                     (bx - nx * half, by - ny * half)], 6)

def spin_slow():
    r = 31
    return [("line", arc(C, C, r, r, 105, 372), 16), arrowhead(C, C, r, 372, 24, 21)]

def spin_quick():
    r = 33
    prims = []
    for base in (200, 20):
        prims += [("line", arc(C, C, r, r, base, base + 118), 13), arrowhead(C, C, r, base + 118, 21, 18)]
    return prims

SHAPES = [spin_slow(), arrow("left"), arrow("down"), arrow("up"), arrow("right"), spin_quick()]

def note_image(prims, colour, path):
    L = Layers(N, N)
    base = L.mask(prims)
    L.solid(L.blur(L.mask(prims, 6.5), 2.5), "#000000", 0.55)
    L.solid(L.mask(prims, 4.0), "#0a0a12")
    L.gradient(base, [mix(colour, "#ffffff", 0.55), colour, mix(colour, "#000000", 0.45)])
    L.solid(L.minus(base, L.morph(base, "Erode", 2.2)), mix(colour, "#ffffff", 0.7), 0.9)
    L.solid(L.times(L.morph(base, "Erode", 5), L.vramp(1.0, 0.0, 0.0, 0.55)), "#ffffff", 0.35)
    L.save(path)

def land_image(prims, colour, path):
    L = Layers(N, N)
    base = L.mask(prims)
    outer = L.mask(prims, 3.5)
    in1 = L.morph(base, "Erode", 3.5)
    in2 = L.morph(base, "Erode", 6.5)
    L.solid(in2, mix(colour, "#000000", 0.6), 0.35)          # see-through core, slightly tinted
    L.solid(L.minus(outer, base), "#08080e", 0.95)           # dark rim outside
    L.solid(L.minus(base, in1), mix(colour, "#ffffff", 0.35)) # lane-coloured ring
    L.solid(L.minus(in1, in2), "#08080e", 0.8)               # dark rim inside
    L.save(path)

def flash_image(prims, colour, path):
    L = Layers(N, N)
    base = L.mask(prims)
    L.solid(L.blur(L.mask(prims, 6), 5), colour, 1.0)
    L.solid(L.blur(L.mask(prims, 3), 2.5), mix(colour, "#ffffff", 0.5), 0.9)
    L.solid(L.mask(prims, 2.5), mix(colour, "#ffffff", 0.25))
    L.gradient(base, ["#ffffff", mix(colour, "#ffffff", 0.65), mix(colour, "#ffffff", 0.35)])
    L.solid(L.minus(base, L.morph(base, "Erode", 2.5)), "#ffffff")
    L.save(path)

def make_images():
    for (name, colour), prims in zip(LANES, SHAPES):
        note_image(prims, colour, os.path.join(PA, name + ".png"))
        land_image(prims, colour, os.path.join(PA, name + "_Land.png"))
        flash_image(prims, colour, os.path.join(PA, name + "_Flash.png"))

    # ---------------------------------------------------------- judgements ----
    JUDGE = [("PWJudgePerfect", "PERFECT", ["#fffbd0", "#ffd64a", "#ff9800"], "#ffc400"),
             ("PWJudgeGood", "GOOD", ["#e6ffd8", "#6cf05a", "#18a83a"], "#4cff6a"),
             ("PWJudgeBad", "BAD", ["#ffe6c8", "#ffa040", "#e0600c"], "#ff8a20"),
             ("PWJudgeMiss", "MISS", ["#ffd6dc", "#ff5468", "#b0142c"], "#ff2040")]
    JW, JH = 512, 128
    for name, word, stops, glow in JUDGE:
        cap, stroke = 64, 15
        prims, x0, x1 = text_prims(word, cap, stroke, 9, 0.22)
        limit = JW - 2 * 30 - stroke
        if x1 - x0 > limit:
            k = limit / (x1 - x0)
            cap, stroke = cap * k, stroke * k
            prims, x0, x1 = text_prims(word, cap, stroke, 9 * k, 0.22)
        prims = place(prims, x0, x1, cap, JW, JH)
        L = Layers(JW, JH)
        base = L.mask(prims)
        L.solid(L.blur(L.mask(prims, 9), 6), glow, 0.75)
        L.solid(L.mask(prims, 5), "#0b0b14")
        L.gradient(base, stops)
        L.solid(L.times(L.morph(base, "Erode", 3), L.vramp(1.0, 0.0, 0.2, 0.5)), "#ffffff", 0.45)
        L.save(os.path.join(PA, name + ".png"))

    # -------------------------------------------------------------- glyphs ----
    # Ink sits in the middle of a 256x256 image: the combo draws digits at 0.21
    # and pulls each next one 13 px closer, which the side margins absorb.
    GW = GH = 256
    for ch in "0123456789X":
        cap, stroke = (168, 36) if ch != "X" else (150, 34)
        prims, x0, x1 = text_prims(ch, cap, stroke, 0, 0.10)
        prims = place(prims, x0, x1, cap, GW, GH, dx=28 if ch == "X" else 0)
        L = Layers(GW, GH)
        base = L.mask(prims)
        L.solid(L.blur(L.mask(prims, 12), 4), "#000000", 0.6)
        L.solid(L.mask(prims, 8), "#0a0a14")
        if ch == "X":
            L.gradient(base, ["#fff6d0", "#ffc640", "#ff8a00"])
        else:
            L.gradient(base, ["#ffffff", "#e6f0ff", "#8fb4ff"])
        L.solid(L.times(L.morph(base, "Erode", 6), L.vramp(1.0, 0.0, 0.15, 0.5)), "#ffffff", 0.4)
        L.save(os.path.join(PA, "PWNum%s.png" % ch))

    # --------------------------------------------------------- backgrounds ----
    def write_pam(path, w, h, pixel_rows):
        with open(path, "wb") as f:
            f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h))
            for row in pixel_rows:
                f.write(row)

    def smooth(e0, e1, x):
        t = max(0.0, min(1.0, (x - e0) / (e1 - e0)))
        return t * t * (3 - 2 * t)

    # Bottom fade: clear at the top, dark toward the lanes at the bottom.
    FW, FH = 32, 512
    def fade_rows():
        for y in range(FH):
            v = y / (FH - 1)
            a = int(round(235 * smooth(0.18, 1.0, v) ** 1.15))
            yield bytes([6, 7, 14, a]) * FW
    p = tmp("pam"); write_pam(p, FW, FH, fade_rows())
    run(["convert", p, *PNG_OUT, "PNG32:" + os.path.join(PA, "PWBGFadeBottom.png")])

    # Menu panel: dark and nearly opaque behind the text column (x 100-800),
    # fading out to the right; a thin amber rule marks the column's left side.
    MW, MH = 1920, 1080
    def menu_rows():
        base = bytearray()
        for x in range(MW):
            a = 0.86 * (1.0 - smooth(760, 1380, x))
            base += bytes(rgb(mix("#1b1440", "#080b18", min(1.0, x / 1000))) + [int(round(255 * a))])
        amber = rgb("#b37a28")
        for y in range(MH):
            row = bytearray(base)
            rule = smooth(60, 140, y) * (1.0 - smooth(880, 980, y))
            if rule > 0:
                for x, k in ((66, 0.5), (67, 1.0), (68, 1.0), (69, 1.0), (70, 0.5)):
                    t = rule * k
                    for i in range(3):
                        row[4 * x + i] = int(round(row[4 * x + i] * (1 - t) + amber[i] * t))
                    row[4 * x + 3] = max(row[4 * x + 3], int(round(230 * t)))
            yield bytes(row)
    p = tmp("pam"); write_pam(p, MW, MH, menu_rows())
    run(["convert", p, *PNG_OUT, "PNG32:" + os.path.join(PA, "PWBGFade.png")])

    # Text panel: dark, translucent, slightly lighter at the top, its rim
    # fading out over a few texels so that stretched it has soft edges. The
    # menu, calibration and recorder draw it behind their text.
    PW_ = 256
    def panel_rows():
        top, bottom = rgb("#1c2142"), rgb("#080a16")
        for y in range(PW_):
            c = [int(round(top[i] + (bottom[i] - top[i]) * y / (PW_ - 1))) for i in range(3)]
            row = bytearray()
            for x in range(PW_):
                edge = min(x, y, PW_ - 1 - x, PW_ - 1 - y)
                a = 0.84 * smooth(-0.5, 3.5, edge)
                row += bytes(c + [int(round(255 * a))])
            yield bytes(row)
    p = tmp("pam"); write_pam(p, PW_, PW_, panel_rows())
    run(["convert", p, *PNG_OUT, "PNG32:" + os.path.join(PA, "PWPanel.png")])

    # Hit-error meter tick: plain white, tinted by its judgement when drawn.
    p = tmp("pam"); write_pam(p, 4, 32, (bytes([255, 255, 255, 255]) * 4 for _ in range(32)))
    run(["convert", p, *PNG_OUT, "PNG32:" + os.path.join(PA, "PWTick.png")])
    print("generate-assets: images done", file=sys.stderr)

# =================================================================== sound ==
RATE = 44100
SOX = ["sox", "-R"]                       # repeatable: noise and dither seeded

_sounds = {}
def synth(key, effects, gain):
    """One sound made by sox (mono, 44.1 kHz), cached, returned as doubles scaled by gain."""
    if key not in _sounds:
        p = tmp("f32")
        run(SOX + ["-n", "-r", RATE, "-c", 1, "-t", "raw", "-e", "floating-point", "-b", 32, p] + effects)
        a = array.array("f")
        with open(p, "rb") as f:
            a.frombytes(f.read())
        _sounds[key] = array.array("d", (v * gain for v in a))
    return _sounds[key]

def layered(key, parts):
    if key not in _sounds:
        n = max(len(p) for p in parts)
        out = array.array("d", bytes(8 * n))
        for p in parts:
            out[0:len(p)] = array.array("d", map(operator.add, out[0:len(p)], p))
        _sounds[key] = out
    return _sounds[key]

def fmt(x):
    return "%.6f" % x

def kick():
    return layered("kick", [synth("kick-body", ["synth", 0.34, "sine", 52, "fade", "l", 0, 0.34, 0.32], 0.85),
                            synth("kick-click", ["synth", 0.05, "sine", "260/70", "fade", "l", 0, 0.05, 0.045], 0.6)])

def snare():
    return layered("snare", [synth("snare-noise", ["synth", 0.2, "whitenoise", "gain", -6, "highpass", 1500, "lowpass", 8000,
                                                   "fade", "l", 0, 0.2, 0.19], 0.32),
                             synth("snare-tone", ["synth", 0.12, "sine", "200/160", "fade", "l", 0, 0.12, 0.11], 0.38)])

def hat():
    return synth("hat", ["synth", 0.05, "whitenoise", "gain", -6, "highpass", 8000, "fade", "l", 0, 0.05, 0.048], 0.22)

def open_hat():
    return synth("ohat", ["synth", 0.22, "whitenoise", "gain", -6, "highpass", 7000, "fade", "l", 0, 0.22, 0.21], 0.13)

def crash():
    return synth("crash", ["synth", 1.8, "whitenoise", "gain", -6, "highpass", 4000, "fade", "l", 0, 1.8, 1.78], 0.2)

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
def midi(name):
    return 12 * (int(name[-1]) + 1) + NOTE[name[0]] + (1 if "#" in name else 0)

def hz(m):
    return 440.0 * 2 ** ((m - 69) / 12)

def bass(m, dur):
    d = fmt(dur)
    return synth(("bass", m, d), ["synth", d, "square", fmt(hz(m)), "synth", d, "sine", "mix", fmt(hz(m)),
                                  "lowpass", 520, "lowpass", 900, "fade", "h", 0.004, d, fmt(min(0.06, dur / 3))], 0.22)

def lead(m, dur):
    d = fmt(dur)
    return synth(("lead", m, d), ["synth", d, "sawtooth", fmt(hz(m)), "synth", d, "square", "mix", fmt(hz(m) * 1.004),
                                  "lowpass", 2600, "lowpass", 4200, "fade", "q", 0.006, d, fmt(dur * 0.55)], 0.32)

def pad(m, dur):
    d = fmt(dur)
    return synth(("pad", m, d), ["synth", d, "triangle", fmt(hz(m)), "lowpass", 1600,
                                 "fade", "h", 0.12, d, fmt(min(0.5, dur / 2))], 0.07)

class Tempo:
    """Tempo map counted in beats: [(beat, bpm), ...], first entry at beat 0."""
    def __init__(self, steps):
        self.steps = steps

    def time(self, beat):
        t, b0, bpm = 0.0, 0.0, self.steps[0][1]
        for b, new in self.steps[1:]:
            if beat < b:
                break
            t += (b - b0) * 60.0 / bpm
            b0, bpm = b, new
        return t + (beat - b0) * 60.0 / bpm

    def changes(self):
        return [(self.time(b), bpm) for b, bpm in self.steps[1:]]

class Song:
    def __init__(self, tempo, length):
        self.tempo = tempo
        self.n = int(round(length * RATE))
        self.buses = {k: array.array("d", bytes(8 * self.n)) for k in ("drums", "hats", "bass", "pad", "lead")}

    def at(self, bus, beat, snd):
        pos = int(round(self.tempo.time(beat) * RATE))
        b = self.buses[bus]
        end = min(self.n, pos + len(snd))
        if end > pos:
            b[pos:end] = array.array("d", map(operator.add, b[pos:end], snd[:end - pos]))

    def seconds(self, beat, beats):
        return self.tempo.time(beat + beats) - self.tempo.time(beat)

    def render(self, path, kbps):
        # bus -> stereo placement and effects
        place = {"drums": ["remix", "1", "1"], "hats": ["remix", "1v0.75", "1v1"], "bass": ["remix", "1", "1"],
                 "pad": ["remix", "1v1", "1v0.8", "reverb", 50, 50, 90, 100, 10],
                 "lead": ["remix", "1v1", "1v0.85", "reverb", 35, 50, 80, 100, 15]}
        # leave headroom: sox works in fixed point and clips anything past full scale
        total = array.array("d", bytes(8 * self.n))
        for buf in self.buses.values():
            total = array.array("d", map(operator.add, total, buf))
        k = 0.5 / max(map(abs, total))
        stems = []
        for name, buf in self.buses.items():
            buf = array.array("d", (v * k for v in buf))
            raw, wav = tmp("f64"), tmp("wav")
            with open(raw, "wb") as f:
                buf.tofile(f)
            run(SOX + ["-t", "raw", "-e", "floating-point", "-b", 64, "-r", RATE, "-c", 1, raw,
                       "-e", "floating-point", "-b", 32, "-c", 2, wav] + place[name])
            stems.append(wav)
        mixed = tmp("wav")
        cmd = SOX + ["-m"]
        for w in stems:
            cmd += ["-v", 1, w]
        run(cmd + ["-e", "floating-point", "-b", 32, mixed, "gain", "-n", -1])
        run(SOX + [mixed, "-r", RATE, "-c", 2, "-C", kbps, "--comment", "", path])

CHORDS = {"Am": ("A2", ["A3", "C4", "E4"]), "F": ("F2", ["F3", "A3", "C4"]),
          "C": ("C3", ["G3", "C4", "E4"]), "G": ("G2", ["G3", "B3", "D4"])}
PROGRESSION = ["Am", "F", "C", "G"]

def parse_bar(text):
    """'A4 . C5 - ...' (eight eighths; '.' rest, '-' hold) -> [(eighth, midi, eighths long)]"""
    toks = text.split()
    assert len(toks) == 8, text
    out = []
    for i, t in enumerate(toks):
        if t in ".-":
            continue
        n = 1
        while i + n < 8 and toks[i + n] == "-":
            n += 1
        out.append((i, midi(t), n))
    return out

# The demo song: bars of four beats; 16 bars at 120 BPM, then 24 at 150, then
# one closing hit that rings out. Phrases are four bars over Am F C G.
P1 = ["A4 . C5 . E5 - D5 C5", "A4 - - . C5 . A4 G4", "E4 . G4 . C5 - D5 E5", "D5 - - . B4 . G4 ."]
P2 = ["E5 . E5 D5 C5 . A4 .", "C5 - A4 . F4 . A4 C5", "G5 . E5 . D5 C5 D5 E5", "D5 - B4 - G4 - - ."]
P3 = ["A4 C5 E5 . A5 . G5 E5", "F5 . E5 . C5 . A4 .", "G4 C5 E5 . G5 . E5 C5", "D5 - - . B4 . D5 ."]
P4 = ["C5 . B4 . A4 . E5 .", "F5 - E5 - C5 - A4 .", "E5 . D5 . C5 . G4 .", "B4 - - - - . . ."]
P5 = P1[:3] + ["A4 - - - - - - ."]
REST = [". . . . . . . ."] * 4

DEMO_A_BARS, DEMO_B_BARS = 16, 24
DEMO_TEMPO = Tempo([(0, 120.0), (4 * DEMO_A_BARS, 150.0)])
DEMO_MELODY = REST + P1 + P2 + P1 + P3 + P4 + P1 + P2 + P3 + P5
DEMO_CHORDS = [PROGRESSION[i % 4] for i in range(DEMO_A_BARS + DEMO_B_BARS - 1)] + ["Am"]

# Drum patterns, one token per eighth: k kick, s snare, h closed hat, o open hat.
DRUMS_INTRO = ["kh", "h", "h", "h", "kh", "h", "h", "h"]
DRUMS_A = ["kh", "h", "sh", "h", "kh", "kh", "sh", "h"]
DRUMS_A_FILL = ["kh", "h", "sh", "h", "ks", "s", "s", "ss"]
DRUMS_B = ["kh", "o", "ksh", "o", "kh", "o", "ksh", "o"]
DRUMS_B_FILL = ["kh", "o", "ksh", "o", "kh", "s", "ks", "s"]

def drum_hits(song, bar, pattern):
    for e, tok in enumerate(pattern):
        beat = bar * 4 + e / 2
        for c in tok:
            song.at("hats" if c in "ho" else "drums", beat,
                    {"k": kick, "s": snare, "h": hat, "o": open_hat}[c]())

def demo_song():
    bars = DEMO_A_BARS + DEMO_B_BARS
    end_beat = bars * 4
    song = Song(DEMO_TEMPO, DEMO_TEMPO.time(end_beat) + 1.6)
    for bar in range(bars):
        a = bar < DEMO_A_BARS
        if bar < 2:
            pattern = DRUMS_INTRO
        elif a:
            pattern = DRUMS_A_FILL if bar == DEMO_A_BARS - 1 else DRUMS_A
        else:
            pattern = DRUMS_B_FILL if bar % 4 == 3 else DRUMS_B
        drum_hits(song, bar, pattern)
        if bar in (0, DEMO_A_BARS) or (not a and bar % 8 == 0):
            song.at("drums", bar * 4, crash())
        root, triad = CHORDS[DEMO_CHORDS[bar]]
        r = midi(root)
        steps = range(0, 8, 2) if a else range(8)        # quarters, then driving eighths
        for e in steps:
            beat = bar * 4 + e / 2
            m = r + (12 if (not a and e % 2) else 0)
            song.at("bass", beat, bass(m, song.seconds(beat, 0.45 if not a else 0.9)))
        for m in triad:
            song.at("pad", bar * 4, pad(midi(m), song.seconds(bar * 4, 4)))
        for e, m, n in parse_bar(DEMO_MELODY[bar]):
            beat = bar * 4 + e / 2
            song.at("lead", beat, lead(m, song.seconds(beat, n / 2) * 0.92))
    # closing hit
    song.at("drums", end_beat, crash())
    song.at("drums", end_beat, kick())
    song.at("bass", end_beat, bass(midi("A1"), 1.5))
    for m in CHORDS["Am"][1]:
        song.at("pad", end_beat, pad(midi(m), 1.5))
    song.at("lead", end_beat, lead(midi("A4"), 1.2))
    return song

SHORT_BARS = 10
SHORT_TEMPO = Tempo([(0, 140.0)])
def short_song():
    end_beat = SHORT_BARS * 4
    song = Song(SHORT_TEMPO, SHORT_TEMPO.time(end_beat) + 1.6)
    for bar in range(SHORT_BARS):
        drum_hits(song, bar, DRUMS_INTRO if bar < 2 else (DRUMS_A_FILL if bar == SHORT_BARS - 1 else DRUMS_A))
        if bar in (0, 2, 6):
            song.at("drums", bar * 4, crash())
        root, triad = CHORDS[PROGRESSION[bar % 4]]
        for e in range(0, 8, 2):
            beat = bar * 4 + e / 2
            song.at("bass", beat, bass(midi(root), song.seconds(beat, 0.9)))
        if bar >= 2:
            for m in triad:
                song.at("pad", bar * 4, pad(midi(m), song.seconds(bar * 4, 4)))
    song.at("drums", end_beat, crash())
    song.at("drums", end_beat, kick())
    song.at("bass", end_beat, bass(midi("A1"), 1.5))
    return song

SONG_KBPS = 80

def make_sounds():
    demo_song().render(os.path.join(PA, "songs", "demo.mp3"), SONG_KBPS)
    short_song().render(os.path.join(PA, "songs", "short.mp3"), SONG_KBPS)

    # The hit tick: a soft falling blip with a few milliseconds of noise on its front.
    tick = layered("tick", [synth("tick-tone", ["synth", 0.08, "sine", "1800/900", "fade", "l", 0.002, 0.08, 0.075], 0.6),
                            synth("tick-noise", ["synth", 0.012, "whitenoise", "gain", -6, "highpass", 2500,
                                                 "fade", "l", 0, 0.012, 0.011], 0.5)])
    raw = tmp("f64")
    with open(raw, "wb") as f:
        array.array("d", (v * 0.8 / max(map(abs, tick)) for v in tick)).tofile(f)
    run(SOX + ["-t", "raw", "-e", "floating-point", "-b", 64, "-r", RATE, "-c", 1, raw,
               "-C", 64, "--comment", "", os.path.join(PA, "PWsoft.mp3")])
    make_click_track()
    print("generate-assets: sounds done", file=sys.stderr)

def make_click_track():
    """The calibration beat: a short bright click every 0.5 s, starting on the first sample."""
    import wave
    click = synth("click", ["synth", 0.03, "sine", 1500, "fade", "l", 0, 0.03, 0.028], 0.7)
    n = 2 * RATE
    out = array.array("h", bytes(2 * n))
    for k in range(4):
        start = k * RATE // 2
        for i, v in enumerate(click):
            out[start + i] = int(round(max(-1.0, min(1.0, v)) * 32767))
    with wave.open(os.path.join(PA, "PWClick.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(out.tobytes())
# ================================================================== charts ==
def loader_beat(t, bpm, changes):
    """Beat of song time t as the game computes it from "bpm" and "bpmChanges"."""
    if not changes:
        return bpm / 60 * t
    beat, prev, tempo = 0.0, 0.0, bpm
    for ct, cb in changes:
        if t < ct:
            break
        beat += tempo / 60 * (ct - prev)
        prev, tempo = ct, cb
    if t > prev:
        beat += (t - prev) * tempo / 60
    return beat

def contour_lane(prev_m, m, prev_lane):
    # Melody shape picks the arrow: steps go up/down, leaps go right/left, and a
    # run of steps the same way alternates so that one finger is not hammered.
    if prev_m is None:
        return 3
    d = m - prev_m
    if d == 0:
        return prev_lane if prev_lane in (1, 2, 3, 4) else 3
    if d > 3:
        return 4
    if d > 0:
        return 4 if prev_lane == 3 else 3
    if d >= -3:
        return 1 if prev_lane == 2 else 2
    return 1

def thin(notes, tempo, per_second=4):
    """Drops any note that would put more than per_second notes into one second."""
    kept = []
    for beat, lanes in notes:
        t = tempo.time(beat)
        if sum(1 for b, _ in kept if t - tempo.time(b) < 1.0) < per_second:
            kept.append((beat, lanes))
    return kept

def demo_notes():
    notes = [(2 * 4 + q, [(1, 4, 1, 4)[q]]) for q in range(4)] + [(3 * 4 + q, [(2, 3, 2, 3)[q]]) for q in range(4)]
    prev_m, prev_lane = None, 3
    for bar in range(4, DEMO_A_BARS + DEMO_B_BARS):
        a = bar < DEMO_A_BARS
        events = parse_bar(DEMO_MELODY[bar])
        starts = {e for e, _, _ in events}
        for e, m, n in events:
            # at 150 BPM only quarter-beat onsets, unless an off-beat note stands alone
            if not a and e % 2 and (e - 1 in starts or e + 1 in starts):
                continue
            beat = bar * 4 + e / 2
            if bar % 4 == 0 and e == 0:
                lanes = [0, 5] if bar == DEMO_A_BARS else ([1, 4] if a or bar % 8 == 0 else [2, 3])
            elif bar % 4 == 3 and e == 0 and n >= 3:
                lanes = [0] if a else [5]
            else:
                lanes = [contour_lane(prev_m, m, prev_lane)]
            notes.append((beat, lanes))
            prev_m, prev_lane = m, lanes[0]
    notes.append(((DEMO_A_BARS + DEMO_B_BARS) * 4, [0, 5]))
    return thin(notes, DEMO_TEMPO)

def short_notes():
    notes = []
    for bar in range(2, SHORT_BARS):
        for q in range(4):
            if q == 0 and bar in (2, 6):
                lanes = [1, 4]
            elif q == 0 and bar == 5:
                lanes = [0]
            elif q == 0 and bar == 9:
                lanes = [5]
            elif q % 2 == 0:
                lanes = [1 if bar % 2 else 4]
            else:
                lanes = [2 if q == 1 else 3]
            notes.append((bar * 4 + q, lanes))
    notes.append((SHORT_BARS * 4, [2, 3]))
    return notes

def write_chart(path, meta, tempo, notes, offset, extra):
    bpm = tempo.steps[0][1]
    changes = tempo.changes()
    out = []
    last = None
    for beat, lanes in notes:
        t = round(tempo.time(beat), 6)
        assert last is None or t > last, "notes must rise in time"
        assert abs(loader_beat(t, bpm, changes) - beat) < 1e-5, (t, beat)
        last = t
        out.append({"time": t, "lane": lanes[0] if len(lanes) == 1 else lanes})
    chart = dict(meta, bpm=bpm, offset=offset, notes=out, **extra)
    if changes:
        chart["bpmChanges"] = [{"time": round(t, 6), "bpm": b} for t, b in changes]
    with open(path, "w", newline="\n") as f:
        json.dump(chart, f, indent=4, sort_keys=True)
        f.write("\n")
    chords = sum(1 for _, l in notes if len(l) > 1)
    used = sorted({x for _, l in notes for x in l})
    span = tempo.time(notes[-1][0]) - tempo.time(notes[0][0])
    print("generate-assets: %s: %d notes (%d chords), lanes %s, %.1f notes/s over %.1f s"
          % (os.path.basename(path), len(notes), chords, used, len(notes) / span, span), file=sys.stderr)

def make_charts():
    # The game's song time starts at the song's first sample (it takes the MP3
    # encoder's and decoder's delays off), so the notes need no offset.
    offset = 0.0
    write_chart(os.path.join(PA, "maps", "demo.json"),
                {"title": "Wickfire Run", "artist": "Pulsewick", "difficultyName": "Normal",
                 "audio": "PulsewickAssets/songs/demo.mp3"},
                DEMO_TEMPO, demo_notes(), offset,
                {"difficulty": {"perfect": 0.06, "good": 0.1, "bad": 0.14},
                 "dance": {"jellyBPM": 120.0, "returnSpeed": 4.1, "inputSpeed": 5.0,
                           "spinLinearSpeed": 0.3, "spinEaseSpeed": 2.0}})
    write_chart(os.path.join(PA, "maps", "short.json"),
                {"title": "Warm-Up Tick", "artist": "Pulsewick", "difficultyName": "Easy",
                 "audio": "PulsewickAssets/songs/short.mp3"},
                SHORT_TEMPO, short_notes(), offset, {})

# ================================================================ settings ==
SETTINGS = [
    ("Controls", "Lane keys; read once when the game starts.", [
        ("SlowSpin", "U", "SlowSpin lane key (85)"),
        ("Left", "J", "Left lane key (74)"),
        ("Down", "K", "Down lane key (75)"),
        ("Up", "I", "Up lane key (73)"),
        ("Right", "L", "Right lane key (76)"),
        ("QuickSpin", "O", "QuickSpin lane key (79)")]),
    ("Keybinds", "Overlay keys; a reload applies them at once.", [
        ("StartRecording", "F3", "Not used: the recorder takes [Recorder] StartKey (114)"),
        ("StopRecording", "F4", "Not used: the recorder takes [Recorder] StopKey (115)"),
        ("MenuToggle", "F2", "Opens and closes the menu (113)"),
        ("MenuUp", "Up", "Menu: move up (38, the Up arrow)"),
        ("MenuDown", "Down", "Menu: move down (40, the Down arrow)"),
        ("MenuLeft", "Left", "Menu: go back (37, the Left arrow)"),
        ("MenuRight", "Right", "Menu: choose (39, the Right arrow)"),
        ("AutoplayToggle", "F1", "Switches autoplay on and off (112)",
        ("Retry", "Backquote", "In play: starts the chart again from its start; nothing of the play is recorded (192, "
                               "the backquote key; None = no key)"),
        ("Pause", "Pause", "In play: pauses, and goes on after a one-second count-in (19, Pause/Break; None = no key)")]),
    ("Recorder", "The beatmap recorder: the song to tap along to and the grid that presses snap to.", [
        ("AudioPath", "PulsewickAssets/songs/demo.mp3", "Song to record along, relative to the game's folder (built-in "
                      "default: song.mp3). The\n; recorder will not start without it and says why."),
        ("OutputName", "output", "Name of the recorded beatmap; saved as PulsewickAssets/maps/<name>.json"),
        ("BPM", "120", "Tempo of the song in beats per minute; sets the snap grid and the beatmap's bpm"),
        ("Offset", "-0.05", "Written as the beatmap's offset: seconds added to the song position when it plays"),
        ("QuantizeDivision", "4", "Snap presses to 1/N of a beat (4 = quarter beats; 0 or less = no snapping)"),
        ("StartKey", "Enter", "Starts recording (13)"),
        ("BackKey", "Backspace", "Leaves the recorder before recording starts (8)"),
        ("StopKey", "F4", "Stops recording and saves the beatmap (115)")]),
    ("Difficulty", "Judge windows, in seconds either side of a note, written into recorded beatmaps.", [
        ("Perfect", "0.03", "A press this close to the note is Perfect"),
        ("Good", "0.06", "A press this close is Good"),
        ("Bad", "0.09", "A press this close is Bad; later or earlier does not count")]),
    ("Dance", "How the scene moves while recording; also written into recorded beatmaps.", [
        ("JellyBPM", "120", "Tempo of the jelly pulse in BPM; when this key is missing it takes [Recorder] BPM"),
        ("ReturnSpeed", "4.1", "How fast tilts and a finished spin settle back to rest"),
        ("InputSpeed", "5", "Radians per second that a held lane tilts the scene"),
        ("SpinLinearSpeed", "0.3", "SlowSpin turns per second (0.3 = one turn in 3.3 s)"),
        ("SpinEaseSpeed", "2", "QuickSpin's eased turn takes 1/N seconds (2 = half a second)"),
        ("SyncJellyToCurrentBPM", "1", "1 = the jelly pulse follows the playing chart's current tempo, 0 = it keeps its jellyBPM")]),
    ("Metadata", "Shown in the menu for beatmaps the recorder writes.", [
        ("Title", "Untitled", "Song title"),
        ("Artist", "Unknown", "Artist name"),
        ("DifficultyName", "Normal", "Difficulty label")]),
    ("Display", "How names are drawn.", [
        ("FallbackFont", "", "A font face for the characters of titles, artists and names that Arial lacks (Japanese, "
                             "Chinese, Korean, ...). Empty: the system's own font fallback. Under Wine, with "
                             "Debian's fonts-wqy-microhei: WenQuanYi Micro Hei")]),
    ("Timing", "How presses are timed against the song.", [
        ("PreciseInput", "1", "1 = each lane press is judged at the moment it happened, stamped by a keyboard "
                              "thread (the built-in default, 0, judges it at the frame that sees it)"),
        ("PlayerOffset", "0", "Seconds added to song time for judging and drawing; negative if you hear the "
                              "song late. The menu's Calibrate Offset sets it")]),
    ("Playfield", "How a chart in play looks.", [
        ("ScrollSpeed", "1", "How fast notes fall: 1 = the built-in speed (a beat is a sixth of the window's "
                             "height), 2 = twice as fast, 0.5 = half; from 0.25 to 4")]),
    ("Input", "", [
        ("OnlyWhenFocused", "1", "1 = keys act on the overlay only while the game's window is in front, so typing "
                                 "in another\n; window never opens the menu (the built-in default, 0, takes keys "
                                 "whatever window is in front).\n; The game gets its keys either way.")]),
    ("Host", "How Pulsewick finds the game's Direct3D 9 device.", [
        ("Attach", "auto", "auto = the game Pulsewick was made for where its checks hold, else as in any "
                           "Direct3D 9 game; named = only that game (elsewhere Pulsewick stays off); any = as in "
                           "any Direct3D 9 game (the scene does not dance)")]),
]

def make_settings():
    lines = ["; Pulsewick settings. Lines starting with ; are comments.",
             "; Every value here is the built-in default, except [Recorder] AudioPath, [Timing] PreciseInput",
             "; and [Input] OnlyWhenFocused: delete a key and its built-in default is used.",
             "; Keys are written by name (J, F2, Space, Enter, Left, Num 5, ...) or as Windows",
             "; virtual-key codes (74 = J); a name Pulsewick does not know keeps the default and is",
             "; reported in Pulsewick.log beside this file.", ""]
    for section, about, keys in SETTINGS:
        lines += ["[%s]" % section] + (["; " + about] if about else [])
        for key, value, comment in keys:
            lines += ["; " + comment, "%s=%s" % (key, value)]
        lines.append("")
    with open(os.path.join(OUT, "Pulsewick.ini"), "w", newline="\r\n") as f:
        f.write("\n".join(lines))
    open(os.path.join(PA, "scores", ".gitkeep"), "w").close()

STAGE = os.environ.get("PW_STAGE", "all")
if STAGE in ("all", "images"):
    make_images()
if STAGE in ("all", "sounds"):
    make_sounds()
if STAGE in ("all", "sounds", "charts"):
    make_charts()
make_settings()
PY
