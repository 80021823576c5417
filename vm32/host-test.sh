# The test run inside the emulated machine, sourced by run.sh: what goes into the guest, the
# game's command line, and the checks of what comes back.
#
# It follows the player's path. The download that scripts/package.sh makes (from the win32 build's
# binaries) is unpacked in the guest into an empty folder, which is the game's folder. The game is
# the 32-bit substitute host with --no-dll, started through the unpacked PulsewickLauncher.exe the
# way PLAYER-README.txt says; the library in it can only have come through the launcher, from the
# zip. The DLL patches the code of Wine's d3d9 EndScene and Reset. Keys open the menu (F2), switch
# autoplay on (F1), enter "Select Beatmap" (Right) and start the second chart, the short one (the
# zip holds both and the list is in name order: Down, Right). Device Resets come while it plays.
# Screenshots: the host's scene alone, the menu, the chart list, the playfield after each Reset,
# and the menu again at the end. Then, in the same Wine session, the launcher's refusals, and
# testsprite2 (any-game-test.sh).
#
# Frames are scheduled for a frame-rate cap of HOST_FPS, kept low because an emulated frame with
# the overlay is slow and every frame counts. A frame number is a lower bound on time, but no frame
# count foretells the chart's end: its song runs at the sound device's pace, 0.53 to 1.01 s of sound
# a second of wall clock under Wine (2026-12-17, with the machine outside quiet: 85 frames at
# 1.3 frames/s ended 35 s after the chart's start, before the chart did). So the run ends
# UNTIL_FRAMES after the chart's end wrote its score file (so many that it still reaches
# F_SHOT_PLAY2 when the chart ended while its first frame loaded), and HOST_FRAMES is only a cap,
# for a device at a quarter of real time. The DLL attaches about 1.1 s after it is loaded (before
# the device exists), so by F_MENU (4 s of frames at least) its hooks are in. The menu's 1920x1080
# background goes onto the device a tile per frame when frames are this slow, and shows once all
# 20 are made: the menu shot waits for it (21 frames and 2 to spare). The chart starts at F_START;
# a Reset comes at the start of the next frame, with the menu's font, sprite and background alive,
# and the playfield shot at that frame's end shows the playfield drawn after it, early in the chart
# even when a frame takes ten seconds. A second Reset two frames later finds the playfield's own
# images loaded (play2.png after it, if the chart still runs then). The end shot, after the run's
# last frame, shows the menu again.

HOST_W=640 HOST_H=480 HOST_FPS=2 KEY_HOLD=1
F_SHOT_HOST=2 F_MENU=8 F_AUTOPLAY=10 F_SHOT_MENU=31 F_SELECT=32 F_DOWN=34 F_SHOT_LIST=35 F_START=36
F_RESET=37 F_SHOT_PLAY=37 F_RESET2=39 F_SHOT_PLAY2=40
UNTIL_FRAMES=$(( F_SHOT_PLAY2 + 1 - F_START ))
CHART=short
# The refusals, each run once: NAME|FOLDER|COMMAND (see guest-refusals.sh), and what must come back:
# NAME|EXIT CODE|TEXT in the launcher's output. "exits-at-once" is no refusal: with --wait the
# launcher passes on the game's own exit code, and the library it loaded does not hold the game up.
REFUSALS='64-bit|fixtures|/root/game/PulsewickLauncher.exe game64.exe
no-dll|no-dll|PulsewickLauncher.exe PulsewickHost.exe
exits-at-once|fixtures|/root/game/PulsewickLauncher.exe --wait quit32.exe'
REFUSALS_EXPECTED='64-bit|4|game64.exe is a 64-bit program, but this launcher and its Pulsewick.dll are 32-bit
no-dll|3|the library was not found: Z:\root\refuse-no-dll\Pulsewick.dll
exits-at-once|7|PulsewickLauncher: started Z:\root\refuse-exits-at-once\quit32.exe'

# stage_host_test IN_DIR: the zip, the unzip tool, the refusals' programs and rows, and
# IN_DIR/run.env.
stage_host_test() {
  local in=$1 chart=$root/assets/PulsewickAssets/maps/$CHART.json
  echo "vm32: packing the player download from $win32/bin (scripts/package.sh)"
  PW_PACKAGE_BIN=$win32/bin bash scripts/package.sh || { echo "vm32: scripts/package.sh failed" >&2; return 1; }
  cp out/Pulsewick-player.zip "$in/" || return 1
  grep -qx "PulsewickAssets/maps/$CHART.json" <<< "$(unzip -Z1 "$in/Pulsewick-player.zip")" ||
    { echo "vm32: the zip holds no PulsewickAssets/maps/$CHART.json" >&2; return 1; }
  install -m 755 "$(command -v unzip)" "$in/unzip" || { echo "vm32: no unzip on this machine" >&2; return 1; }
  install -m 755 vm32/guest-refusals.sh "$in/guest-refusals.sh"
  mkdir -p "$in/fixtures"
  i686-w64-mingw32-gcc -O2 -s -o "$in/fixtures/quit32.exe" vm32/player/quit_at_once.c &&
    x86_64-w64-mingw32-gcc -O2 -s -o "$in/fixtures/game64.exe" vm32/player/quit_at_once.c ||
    { echo "vm32: could not build the launcher's test programs" >&2; return 1; }
  echo "$REFUSALS" > "$in/refusals.txt"

  local last_note
  last_note=$(python3 -c 'import json,sys; n=json.load(open(sys.argv[1])).get("notes",[]); print(max([float(x.get("time",0)) for x in n] or [0]))' "$chart") ||
    { echo "vm32: cannot read the notes of $chart" >&2; return 1; }
  # Play lasts until 3 s after the last note, in song time; 4 s more for loading the song and the
  # menu afterwards.
  HOST_FRAMES=$(python3 -c "import math; print($F_START + math.ceil((($last_note + 3) / 0.25 + 4) * $HOST_FPS))")
  echo "vm32: chart $CHART, last note at $last_note s: the run ends $UNTIL_FRAMES frames after its score file, at most $HOST_FRAMES frames at most $HOST_FPS frames/s"

  cat > "$in/run.env" <<EOF
SCREEN=1024x768x24
RUN_TIMEOUT=2400
WINEDEBUG=-all,+debugstr
UNPACK=Pulsewick-player.zip
RUN="PulsewickLauncher.exe PulsewickHost.exe --no-dll --width $HOST_W --height $HOST_H --fps $HOST_FPS --key-hold $KEY_HOLD --frames $HOST_FRAMES --until-file $UNTIL_FRAMES:PulsewickAssets/scores/$CHART.json --out out --log host.log --keys $F_MENU:F2,$F_AUTOPLAY:F1,$F_SELECT:RIGHT,$F_DOWN:DOWN,$F_START:RIGHT --reset $F_RESET,$F_RESET2 --shot $F_SHOT_HOST:host.png,$F_SHOT_MENU:menu.png,$F_SHOT_LIST:menu-list.png,$F_SHOT_PLAY:play.png,$F_SHOT_PLAY2:play2.png,end:end.png"
WAIT='PulsewickHost\.exe'
COLLECT="out PulsewickAssets/scores"
LIVE=out/host.log
NEXT=guest-refusals.sh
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
  local r=$1 rc=$2 log=$1/out/host.log zip=$root/out/Pulsewick-player.zip
  check_error=
  status_of() { awk -v k="$1" '$1==k{print $2}' "$r/status"; }

  # The game folder held what the zip holds and nothing else, and the library is the zip's.
  [ "$(status_of unpack_rc)" = 0 ] || { check_error="unzip in the guest failed (exit '$(status_of unpack_rc)')"; return 1; }
  local want got
  want=$(unzip -Z1 "$zip" | sed 's|/$||' | sort)
  got=$(sed -n 's|^\./||p' "$r/unpacked.txt" | sort)
  [ "$want" = "$got" ] ||
    { check_error="the unpacked game folder is not the zip's content: $(diff <(echo "$want") <(echo "$got") | head -5 | tr '\n' ' ')"; return 1; }
  want=$(unzip -p "$zip" Pulsewick.dll | sha256sum | cut -c1-64)
  [ "$(status_of dll_sha256)" = "$want" ] ||
    { check_error="the unpacked Pulsewick.dll is not the zip's (sha256 '$(status_of dll_sha256)', zip $want)"; return 1; }
  echo "vm32: $(grep -c . <<< "$got") files and folders unpacked; Pulsewick.dll sha256 $want, as in the zip"

  # The launcher started the unpacked game with the unpacked library in it and returned 0; the
  # game then ran to its end within the limit.
  local said
  said=$(tr -d '\r' < "$r/guest.log" | grep -m2 'PulsewickLauncher')
  echo "----- launcher output"; sed 's/^/  /' <<< "$said"; echo "-----"
  [ "$rc" = 0 ] || { check_error="the launcher exited with '$rc', or the game did not end within its limit (124)"; return 1; }
  grep -Fq 'PulsewickLauncher: started Z:\root\game\PulsewickHost.exe (process ' <<< "$said" ||
    { check_error="the launcher did not say it started the unpacked game"; return 1; }
  grep -Fq ') with Z:\root\game\Pulsewick.dll' <<< "$said" ||
    { check_error="the launcher did not load the unpacked Pulsewick.dll"; return 1; }

  [ -f "$log" ] || { check_error="the game wrote no log"; return 1; }
  echo "----- host log (key lines)"
  grep -E 'host:|dll:|hook:|reset|screenshot|run:|timing:|transform:|keys:|exit:' "$log" | sed 's/^/  /'
  echo "-----"
  # The host's last line is its own verdict; it then closes its log and ends the process with
  # TerminateProcess (its exit status goes to nobody: the launcher has returned).
  tail -n 1 "$log" | tr -d '\r' | grep -q '\] exit: 0 failure(s)$' ||
    { check_error="the game did not end its run without failures: $(tail -n 1 "$log")"; return 1; }
  grep -q '\] host: Z:\\root\\game\\PulsewickHost.exe, 32-bit' "$log" ||
    { check_error="the game that ran is not the unpacked 32-bit PulsewickHost.exe"; return 1; }
  grep -q '\] dll: not loaded (--no-dll)' "$log" || { check_error="the game loaded the library itself"; return 1; }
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
  # the picture against the host's scene alone. The playfield is not the menu: a shot taken after
  # the chart had already ended would show the menu again.
  local d pair a b
  for pair in host:menu host:menu-list host:play menu-list:play; do
    a=${pair%%:*} b=${pair#*:}
    d=$(image_diff "$r/out/$a.png" "$r/out/$b.png")
    echo "vm32: $b.png differs from $a.png in $(python3 -c "print(f'{100*float(\"$d\"):.1f}')")% of its pixels"
    python3 -c "import sys; sys.exit(0 if float('$d') >= 0.02 else 1)" ||
      { check_error="$b.png shows nothing new over $a.png (differs in a share of ${d} of the pixels)"; return 1; }
  done
  # The launcher's refusals, as a table.
  local name code text out
  while IFS='|' read -r name code text; do
    rc=$(awk -v k="$name" '$1==k{print $2}' "$r/refusals/results" 2>/dev/null)
    out=$(tr -d '\r' < "$r/refusals/$name.txt" 2>/dev/null)
    printf 'vm32: launcher %-14s exit %-4s %s\n' "$name" "${rc:-?}" "$(grep -m1 PulsewickLauncher <<< "$out")"
    [ "$rc" = "$code" ] || { check_error="launcher case '$name': exit '${rc:-none}', expected $code: $out"; return 1; }
    grep -Fq "$text" <<< "$out" || { check_error="launcher case '$name' does not say \"$text\": $out"; return 1; }
  done <<< "$REFUSALS_EXPECTED"

  # The rate reached under the cap, and what the frame work alone would allow (mean frame time).
  local fps cpu
  fps=$(sed -n 's/.*\] run: .* (\([0-9.]*\) frames\/s).*/\1/p' "$log")
  cpu=$(sed -n 's/.*timing: frame CPU time over [0-9]* frames: mean \([0-9.]*\) ms.*/\1/p' "$log")
  echo "host_frames_per_s ${fps:-?} (cap $HOST_FPS)" >> "$r/timings"
  echo "host_frame_ms_mean ${cpu:-?} (uncapped rate $(python3 -c "print(f'{1000/float(\"${cpu:-0}\"):.2f}')" 2>/dev/null || echo ?) frames/s)" >> "$r/timings"
  return 0
}
