# The run in a Direct3D 9 program the overlay knows nothing of, sourced by run.sh after
# host-test.sh: what goes into the guest for guest-any-game.sh, and the checks of what comes back
# (any-game-check.py). It runs last in the same boot and Wine session, after the host test and the
# launcher's refusals.
#
# The program is SDL2's testsprite2, the 32-bit build that scripts/build-test-games.sh makes from
# Debian's source (scripts/install-deps.sh runs it), found through $PW_GAMES_CACHE/paths.env
# (default cache /var/cache/pulsewick-games). Keys come from the host's xdotool, staged with the
# three libraries of it that the disk lacks (the disk is Debian bookworm like this machine; adding
# the package to the disk would mean building it again).

ANY_GAME_CHART=short
# The libraries of xdotool that the disk has no amd64 build of (checked against its /usr/lib).
ANY_GAME_XDOTOOL_LIBS="libxdo.so.3 libXinerama.so.1 libxkbcommon.so.0"

# stage_any_game IN_DIR: the program and its pictures in IN_DIR/any-game (and the chart's name in
# its file "chart"), xdotool in IN_DIR/xdotool, the guest script, and the script added to run.env's
# NEXT. Needs the zip and run.env that stage_host_test put in IN_DIR.
stage_any_game() {
  local in=$1 cache=${PW_GAMES_CACHE:-/var/cache/pulsewick-games} exe f lib path
  [ -f "$in/Pulsewick-player.zip" ] || { echo "vm32: stage the host test first (no zip in $in)" >&2; return 1; }
  if [ ! -f "$cache/paths.env" ]; then
    echo "vm32: $cache/paths.env is missing: the 32-bit testsprite2.exe is not built (scripts/build-test-games.sh, which scripts/install-deps.sh runs, builds it; PW_GAMES_CACHE names another cache)" >&2
    return 1
  fi
  exe=$(. "$cache/paths.env" && echo "${PW_GAME_TESTSPRITE2_WIN32:-}")
  [ -n "$exe" ] && [ -f "$exe" ] && [ "$(basename "$exe")" = testsprite2.exe ] ||
    { echo "vm32: $cache/paths.env names no 32-bit testsprite2.exe that exists ('$exe'): run scripts/build-test-games.sh" >&2; return 1; }
  x86_64-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' ||
    { echo "vm32: $exe is not a 32-bit x86 program" >&2; return 1; }
  mkdir -p "$in/any-game" "$in/xdotool/lib"
  for f in "$exe" "$(dirname "$exe")/icon.bmp" "$(dirname "$exe")/sample.bmp"; do
    [ -f "$f" ] || { echo "vm32: $f is missing (testsprite2 loads its pictures from beside it)" >&2; return 1; }
    cp "$f" "$in/any-game/" || return 1
  done
  echo "$ANY_GAME_CHART" > "$in/any-game/chart"
  path=$(command -v xdotool) || { echo "vm32: no xdotool on this machine (scripts/install-deps.sh installs it)" >&2; return 1; }
  install -m 755 "$path" "$in/xdotool/xdotool" || return 1
  for lib in $ANY_GAME_XDOTOOL_LIBS; do
    path=$(ldd "$in/xdotool/xdotool" | awk -v l="$lib" '$1 == l { print $3 }')
    [ -n "$path" ] && cp -L "$path" "$in/xdotool/lib/$lib" || { echo "vm32: xdotool's $lib not found here" >&2; return 1; }
  done
  install -m 755 vm32/guest-any-game.sh "$in/guest-any-game.sh"
  grep -q '^NEXT=' "$in/run.env" || { echo "vm32: run.env has no NEXT to follow" >&2; return 1; }
  printf 'NEXT="$NEXT guest-any-game.sh"\n' >> "$in/run.env"
  echo "vm32: any game: $exe (sha256 $(sha256sum "$exe" | cut -c1-16)...), chart $ANY_GAME_CHART, keys by the host's xdotool"
}

# check_any_game RESULTS: 0 when everything holds; otherwise check_error names the first fault.
# The guest's step times go to the timings as any_game_<step>, with what the check measured.
check_any_game() {
  local r=$1/any-game said rc=0
  check_error=
  said=$(python3 vm32/any-game-check.py "$r" "$root/out/Pulsewick-player.zip" \
    "$root/assets/PulsewickAssets/maps/$ANY_GAME_CHART.json") || rc=$?
  echo "$said"
  local name value
  if [ -f "$r/steps" ]; then
    while read -r name value; do echo "any_game_$name $value" >> "$1/timings"; done < "$r/steps"
  fi
  if [ -f "$r/measured" ]; then
    while read -r name value; do echo "any_game_$name $value" >> "$1/timings"; done < "$r/measured"
  fi
  [ $rc -eq 0 ] || { check_error="in any Direct3D 9 game: $(tail -n 1 <<< "$said")"; return 1; }
  return 0
}
