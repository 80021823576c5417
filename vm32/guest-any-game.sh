#!/bin/bash
# Any Direct3D 9 game, run by guest-run.sh as a NEXT after the refusals, in the same boot, display
# and Wine session. The game is SDL2's testsprite2 (32-bit, SDL's Direct3D 9 renderer), a program
# the overlay knows nothing of. Its folder is made as a player makes it: the zip unpacked into an
# empty folder, the program and its pictures beside it; only the short chart is left in the list,
# so Right, Right plays it. It starts through the unpacked PulsewickLauncher.exe with --wait, whose
# exit code is then the program's own. Keys come from outside the program: xdotool (staged by the
# host with the libraries the disk lacks) on the session's X display, to the program's window:
# F1 (autoplay), F2 (menu), Right (Select Beatmap), Right (the chart), and at the end Escape, which
# testsprite2 takes as its quit.
#
# The overlay reads its menu keys' state once a frame, and a frame here takes a second or more, so
# a key stays down until the overlay has seen it: until its own debugger line (F1: "Autoplay: ON";
# the second Right: "Beatmap::Load called"), or, for a key it says nothing about, until two of
# testsprite2's "N frames per second" lines have come. The program prints one at the end of a
# frame, 5 s or more after the one before, so the frame that ends with the second line began after
# the first line, with the key down, and the overlay ran in it. A key then stays up for two such
# lines, so that the next press is a fresh one.
#
# Everything the programs print (Wine's debugger channel included) and this script's own notes
# ("PW-TEST ...") go through one pipe into $out/output.txt, each line stamped with the guest's
# uptime: the host judges from that file, $out/steps ("name seconds" since the start) and
# $out/results. Every wait is bounded by the clock (sleeps stretch in this machine); a wait that
# runs out is written down and the remaining keys are skipped, but the program is still asked to
# quit. Paths can be moved for a run outside the machine: PW_IN, PW_OUT, PW_ANY_GAME_DIR,
# PW_XDOTOOL.
in=${PW_IN:-/pw/in}
out=${PW_OUT:-/pw/out}/any-game
dir=${PW_ANY_GAME_DIR:-/root/any-game}
xdotool_bin=${PW_XDOTOOL:-$in/xdotool/xdotool}
CHART=$(cat "$in/any-game/chart" 2>/dev/null || echo short)
PROGRAM=testsprite2.exe
LIMIT=${ANY_GAME_LIMIT:-2400}   # all of this script's run, seconds
mkdir -p "$out"
declare -F up >/dev/null || up() { cut -d' ' -f1 /proc/uptime; }
now() { local u; read -r u _ < /proc/uptime; echo "${u%.*}"; }
T() { echo "PW-GUEST $(date +%T) uptime=$(up)s any-game: $*"; }
t0=$(up)
since() { awk -v a="$t0" -v b="$(up)" 'BEGIN{printf "%.1f", b-a}'; }
step() { echo "$1 $(since)" >> "$out/steps"; T "$1 at $(since) s${2:+: $2}"; }
result() { echo "$1 $2" >> "$out/results"; }
deadline=$(( $(now) + LIMIT ))
xd() { LD_LIBRARY_PATH=$(dirname "$xdotool_bin")/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$xdotool_bin" "$@"; }

# --- the game folder ---------------------------------------------------------------------------
rm -rf "$dir"; mkdir -p "$dir"
"$in/unzip" -q "$in/Pulsewick-player.zip" -d "$dir" || { T "FAILED: could not unpack the zip"; result failed unpack; exit 1; }
cp "$in/any-game/$PROGRAM" "$in/any-game/icon.bmp" "$in/any-game/sample.bmp" "$dir/" ||
  { T "FAILED: the staged $PROGRAM or its pictures are missing"; result failed stage; exit 1; }
find "$dir/PulsewickAssets/maps" -name '*.json' ! -name "$CHART.json" -delete
(cd "$dir" && find . | sort) > "$out/folder.txt"
step staged "$(grep -c . "$out/folder.txt") entries; charts: $(ls "$dir/PulsewickAssets/maps" | tr '\n' ' ')"

if xd version > "$out/xdotool.txt" 2>&1; then
  T "xdotool: $(head -n 1 "$out/xdotool.txt")"
else
  T "xdotool does not run here: $(head -c 300 "$out/xdotool.txt" | tr '\n' ' ')"
  result failed xdotool
fi

# --- the program, its output stamped ------------------------------------------------------------
output=$out/output.txt
fifo=/tmp/any-game-output.fifo
rm -f "$fifo"; mkfifo "$fifo"
stamp() { local line u; while IFS= read -r line; do read -r u _ < /proc/uptime; printf '%s %s\n' "$u" "${line%$'\r'}"; done; }
stamp < "$fifo" > "$output" &
stamper=$!
exec 7> "$fifo"
note() { echo "PW-TEST $*" >&7; }

cd "$dir" || exit 1
T "start: wine PulsewickLauncher.exe --wait $PROGRAM --renderer direct3d (limit ${LIMIT}s)"
WINEDEBUG=-all,+debugstr timeout --kill-after=10 "$LIMIT" \
  wine PulsewickLauncher.exe --wait "$PROGRAM" --renderer direct3d > "$fifo" 2>&1 &
game=$!
note "started"

lines() { wc -l < "$output"; }
# seen MARK PATTERN: how many lines after line MARK of the output match PATTERN (extended regex).
seen() { tail -n +$(( $1 + 1 )) "$output" | grep -cE "$2"; }
# wait_for MARK PATTERN COUNT SECONDS: until COUNT such lines came; 1 when the time ran out or the
# program ended first.
wait_for() {
  local end=$(( $(now) + $4 ))
  [ "$end" -gt "$deadline" ] && end=$deadline
  while [ "$(seen "$1" "$2")" -lt "$3" ]; do
    kill -0 "$game" 2>/dev/null || { [ "$(seen "$1" "$2")" -ge "$3" ] && return 0; return 1; }
    [ "$(now)" -lt "$end" ] || return 1
    sleep 0.5
  done
}
FPS='^[0-9.]+ INFO: [0-9.]+ frames per second$'
ok=1
give_up() { ok=0; result failed "$1"; T "FAILED: $2"; }

# --- the overlay attaches, and frames go on ----------------------------------------------------
if wait_for 0 ':debugstr:OutputDebugStringA "Pulsewick: attached' 1 900; then
  step attached "$(grep -m1 -o 'Pulsewick: attached[^"]*' "$output" | head -c 200)"
  mark=$(lines)
  wait_for "$mark" "$FPS" 2 600 && step frames_after_attach "$(tail -n +$(( mark + 1 )) "$output" | grep -E "$FPS" | head -2 | cut -d' ' -f3 | tr '\n' ' ')frames/s" ||
    give_up frames "no two frame-rate lines from the program within 600 s of the attach"
else
  give_up attach "the overlay did not say it attached within 900 s"
fi

window=
if [ $ok = 1 ]; then
  end=$(( $(now) + 300 ))
  while [ -z "$window" ] && [ "$(now)" -lt "$end" ]; do
    window=$(xd search --onlyvisible --name "${PROGRAM%.exe}" 2>/dev/null | tail -n 1)
    [ -n "$window" ] || sleep 1
  done
  if [ -n "$window" ]; then
    xd windowfocus "$window"
    sleep 0.5
    step window "X window $window, $(xd getwindowname "$window" 2>/dev/null), focus on $(xd getwindowfocus 2>/dev/null)"
  else
    give_up window "no visible X window named ${PROGRAM%.exe}"
  fi
fi

# press NAME KEY [PATTERN]: KEY down until PATTERN shows (or two frame-rate lines), then up for two
# lines; NAME is its step.
press() {
  local name=$1 key=$2 effect=$3 mark
  [ $ok = 1 ] || return 1
  xd windowfocus "$window"
  mark=$(lines)
  xd keydown "$key"
  note "keys down: $key"
  if [ -n "$effect" ]; then
    wait_for "$mark" "$effect" 1 600 || { xd keyup "$key"; give_up "$name" "$key: no '$effect' within 600 s"; return 1; }
  else
    wait_for "$mark" "$FPS" 2 600 || { xd keyup "$key"; give_up "$name" "$key: no two frames within 600 s"; return 1; }
  fi
  mark=$(lines)
  xd keyup "$key"
  note "keys up: $key"
  wait_for "$mark" "$FPS" 2 600 || { give_up "$name" "$key: no two frames after it went up within 600 s"; return 1; }
  step "$name"
}
press key_F1_autoplay F1 ':debugstr:OutputDebugStringA "Autoplay: ON'
press key_F2_menu F2
press key_Right_list Right
press key_Right_chart Right ':debugstr:OutputDebugStringA "Beatmap::Load called'

# --- the chart plays to its end, which writes its score file ------------------------------------
score=$dir/PulsewickAssets/scores/$CHART.json
if [ $ok = 1 ]; then
  end=$(( $(now) + 1500 ))
  while [ ! -f "$score" ] && [ "$(now)" -lt "$end" ] && [ "$(now)" -lt "$deadline" ] && kill -0 "$game" 2>/dev/null; do
    sleep 1
  done
  if [ -f "$score" ]; then
    step score_file
    mkdir -p "$out/scores"; cp "$score" "$out/scores/"
  else
    give_up score "no score file $CHART.json within 1500 s of the chart's start"
  fi
fi

# --- the program's own quit, right after one of its frame-rate lines ----------------------------
# (The host compares the overlay's frame count with the program's, which is known up to its last
# line: the frames after it are then few.)
if kill -0 "$game" 2>/dev/null; then
  [ -n "$window" ] || window=$(xd search --onlyvisible --name "${PROGRAM%.exe}" 2>/dev/null | tail -n 1)
  mark=$(lines)
  wait_for "$mark" "$FPS" 1 120
  for i in 1 2 3; do
    [ -n "$window" ] && xd windowfocus "$window"
    xd keydown Escape; note "keys down: Escape"; sleep 0.15; xd keyup Escape
    end=$(( $(now) + 180 ))
    while kill -0 "$game" 2>/dev/null && [ "$(now)" -lt "$end" ]; do sleep 0.5; done
    kill -0 "$game" 2>/dev/null || break
    T "the program did not end within 180 s of Escape ($i)"
  done
  if kill -0 "$game" 2>/dev/null; then
    give_up quit "the program did not end on Escape: the launcher is stopped"
    kill -TERM "$game" 2>/dev/null
  fi
fi
wait "$game"
rc=$?
result launcher_rc "$rc"
step ended "launcher exit $rc"
note "ended"
# The program's last lines (the overlay's count at its exit) are in the pipe by now; Wine processes
# that outlive it (the desktop, services) keep the pipe open, so the stamper is ended here.
sleep 2
exec 7>&-
kill "$stamper" 2>/dev/null
rm -f "$fifo"
T "$(grep -c . "$output") output lines; $(grep -cE "$FPS" "$output") frame-rate lines; last: $(grep -E 'overlay frames in' "$output" | tail -n 1 | cut -c1-200)"
[ $ok = 1 ] && [ "$rc" = 0 ]
