# The test run inside the emulated machine, sourced by run.sh: what goes into the guest's game
# folder, the host's command line, and the checks of what comes back.
#
# The substitute host loads the real 32-bit Pulsewick.dll; the DLL patches the code of Wine's d3d9
# EndScene and Reset. Keys open the menu (F2), switch autoplay on (F1), enter "Select Beatmap" and
# start the first chart (Right, Right); the chart is the short one, alone in the maps folder, so it
# is first. A device Reset comes while it plays. Screenshots: the host's scene alone, the menu, the
# chart list, the playfield after the Reset, and the menu again at the end.
#
# Frames are scheduled for a frame-rate cap of HOST_FPS, kept low because an emulated frame with
# the overlay is slow and every frame counts. The chart's song runs in real time, so a frame number
# is a lower bound on time and the frames needed for the chart are an upper bound: a slower machine
# reaches the chart's end at an earlier frame. The DLL attaches about 1.1 s after it is loaded
# (before the device exists), so by F_MENU (4 s of frames at least) its hooks are in. The chart
# starts at F_START; a Reset comes at the start of the next frame, with the menu's font, sprite and
# background alive, and the playfield shot at that frame's end shows the playfield drawn after it,
# early in the chart even when a frame takes ten seconds. A second Reset two frames later finds the
# playfield's own images loaded (play2.png after it, if the chart still runs then).

HOST_W=640 HOST_H=480 HOST_FPS=2 KEY_HOLD=1
F_SHOT_HOST=2 F_MENU=8 F_AUTOPLAY=10 F_SHOT_MENU=12 F_SELECT=13 F_SHOT_LIST=15 F_START=16
F_RESET=17 F_SHOT_PLAY=17 F_RESET2=19 F_SHOT_PLAY2=20
CHART=short

# stage_host_test IN_DIR: fills IN_DIR/game and writes IN_DIR/run.env.
stage_host_test() {
  local in=$1 game=$1/game assets=$root/assets
  local chart=$assets/PulsewickAssets/maps/$CHART.json
  for f in "$win32/bin/PulsewickHost.exe" "$win32/bin/Pulsewick.dll" "$assets/Pulsewick.ini" "$chart"; do
    [ -f "$f" ] || { echo "vm32: missing $f" >&2; return 1; }
  done
  cp "$win32/bin/PulsewickHost.exe" "$win32/bin/Pulsewick.dll" "$assets/Pulsewick.ini" "$game/"
  # All assets, but only the one chart in maps/ and no stored scores: the chart is first in the
  # list and its score file starts from nothing.
  mkdir -p "$game/PulsewickAssets"
  (cd "$assets/PulsewickAssets" && tar --exclude=./maps --exclude=./scores -cf - .) | (cd "$game/PulsewickAssets" && tar -xf -)
  mkdir -p "$game/PulsewickAssets/maps"
  cp "$chart" "$game/PulsewickAssets/maps/"

  local last_note
  last_note=$(python3 -c 'import json,sys; n=json.load(open(sys.argv[1])).get("notes",[]); print(max([float(x.get("time",0)) for x in n] or [0]))' "$chart") ||
    { echo "vm32: cannot read the notes of $chart" >&2; return 1; }
  # Play lasts until 3 s after the last note; 4 s more for loading the song and the menu afterwards.
  HOST_FRAMES=$(python3 -c "import math; print($F_START + math.ceil(($last_note + 3 + 4) * $HOST_FPS))")
  echo "vm32: chart $CHART, last note at $last_note s: $HOST_FRAMES frames at most $HOST_FPS frames/s"

  cat > "$in/run.env" <<EOF
SCREEN=1024x768x24
RUN_TIMEOUT=1500
WINEDEBUG=-all,+debugstr
RUN="PulsewickHost.exe --width $HOST_W --height $HOST_H --fps $HOST_FPS --key-hold $KEY_HOLD --frames $HOST_FRAMES --out out --log host.log --keys $F_MENU:F2,$F_AUTOPLAY:F1,$F_SELECT:RIGHT,$F_START:RIGHT --reset $F_RESET,$F_RESET2 --shot $F_SHOT_HOST:host.png,$F_SHOT_MENU:menu.png,$F_SHOT_LIST:menu-list.png,$F_SHOT_PLAY:play.png,$F_SHOT_PLAY2:play2.png,$(( HOST_FRAMES - 1 )):end.png"
COLLECT="out PulsewickAssets/scores"
LIVE=out/host.log
EOF
}

# Image statistics by ImageMagick: "mean stddev" of the grey levels, 0..1.
image_stats() { convert "$1" -colorspace Gray -format '%[fx:mean] %[fx:standard_deviation]' info: 2>/dev/null; }
# Fraction of pixels that differ by more than 8% between two images of one size.
image_diff() {
  local n
  n=$(compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 >/dev/null) || true
  python3 -c "import sys; print(float(sys.argv[1]) / ($HOST_W * $HOST_H))" "${n%% *}" 2>/dev/null || echo -1
}

# check_host_test RESULTS RUN_RC: 0 when everything holds; otherwise check_error names the first fault.
check_host_test() {
  local r=$1 rc=$2 log=$1/out/host.log
  check_error=
  [ -f "$log" ] || { check_error="the host wrote no log (exit status '$rc')"; return 1; }
  echo "----- host log (key lines)"
  grep -E 'dll:|hook:|reset|screenshot|run:|timing:|transform:|keys:|exit:' "$log" | sed 's/^/  /'
  echo "-----"
  # The host's last line is its own verdict; it then closes its log and ends the process with
  # TerminateProcess. Wine, killing the remaining threads, now and then crashes on a thread of its
  # own PulseAudio driver: that status is reported, not taken as the host's.
  if [ "$rc" != 0 ]; then
    tail -n 1 "$log" | tr -d '\r' | grep -q '\] exit: 0 failure(s)$' ||
      { check_error="the host exited with status '$rc'"; return 1; }
    echo "note: exit status '$rc' after the host's run ended without failures: a crash in Wine's ending of the process"
  fi
  grep -q '^\[.*\] dll: loaded .*Pulsewick.dll' "$log" || { check_error="Pulsewick.dll did not load"; return 1; }
  grep -q 'hook: EndScene of the device code patched\|hook: Reset of the device code patched' "$log" ||
    { check_error="the DLL did not patch the code of the device's EndScene or Reset (no inline hook)"; return 1; }
  local f
  for f in $F_RESET $F_RESET2; do
    grep -Eq "frame $f: reset to [0-9]+x[0-9]+: hr 0x00000000 D3D_OK" "$log" ||
      { check_error="no successful device Reset at frame $f"; return 1; }
  done
  local ran
  ran=$(sed -n 's/.*\] run: \([0-9]*\) frames in .*/\1/p' "$log")
  [ "${ran:-0}" -gt "$F_RESET2" ] && [ "$ran" -gt "$F_SHOT_PLAY2" ] ||
    { check_error="the host did not keep running after the Reset (ran '${ran:-?}' frames)"; return 1; }
  grep -q 'exit: 0 failure(s)' "$log" || { check_error="the host counted failures: $(grep -E 'FAILED|exit:' "$log" | head -5)"; return 1; }

  local score=$r/PulsewickAssets/scores/$CHART.json
  [ -f "$score" ] || { check_error="no score file PulsewickAssets/scores/$CHART.json: the chart did not end with a result"; return 1; }
  echo "----- score file"; cat "$score"; echo; echo "-----"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d.get("plays")==1 else 1)' "$score" ||
    { check_error="the score file does not say \"plays\": 1"; return 1; }

  local shot stats mean sd
  for shot in host menu menu-list play end; do
    [ -f "$r/out/$shot.png" ] || { check_error="screenshot $shot.png is missing"; return 1; }
    stats=$(image_stats "$r/out/$shot.png")
    read -r mean sd <<< "$stats"
    echo "vm32: $shot.png grey mean ${mean:-?}, deviation ${sd:-?}"
    python3 -c "import sys; sys.exit(0 if float('${sd:-0}') > 0.02 else 1)" ||
      { check_error="screenshot $shot.png is blank (one flat colour)"; return 1; }
  done
  # The overlay must show over the host's scene: the menu and the playfield change a clear share of
  # the picture against the host's scene alone.
  local d
  # The playfield is not the menu: a shot taken after the chart had already ended would show the
  # menu again.
  local d pair a b
  for pair in host:menu host:menu-list host:play menu-list:play; do
    a=${pair%%:*} b=${pair#*:}
    d=$(image_diff "$r/out/$a.png" "$r/out/$b.png")
    echo "vm32: $b.png differs from $a.png in $(python3 -c "print(f'{100*float(\"$d\"):.1f}')")% of its pixels"
    python3 -c "import sys; sys.exit(0 if float('$d') >= 0.02 else 1)" ||
      { check_error="$b.png shows nothing new over $a.png (differs in a share of ${d} of the pixels)"; return 1; }
  done
  # The rate reached under the cap, and what the frame work alone would allow (mean frame time).
  local fps cpu
  fps=$(sed -n 's/.*\] run: .* (\([0-9.]*\) frames\/s).*/\1/p' "$log")
  cpu=$(sed -n 's/.*timing: frame CPU time over [0-9]* frames: mean \([0-9.]*\) ms.*/\1/p' "$log")
  echo "host_frames_per_s ${fps:-?} (cap $HOST_FPS)" >> "$r/timings"
  echo "host_frame_ms_mean ${cpu:-?} (uncapped rate $(python3 -c "print(f'{1000/float(\"${cpu:-0}\"):.2f}')" 2>/dev/null || echo ?) frames/s)" >> "$r/timings"
  return 0
}
