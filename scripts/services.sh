# Sourced by the test and demo scripts: a private X display, a PulseAudio server
# with a null sink, and a Wine prefix of the lane's own. Sets DISPLAY,
# WINEPREFIX and PULSE_SERVER; pw_stop_services ends what it started.
# Usage: source scripts/services.sh <state-dir> [--no-sound]

pw_state=$(realpath -m "$1"); shift
mkdir -p "$pw_state"
export WINEPREFIX="$pw_state/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes its Windows locale from the Unix one: C.UTF-8 gives en-US, a Western
# system with the ANSI code page 1252, whatever the caller's language. Names outside
# that code page (Japanese, Cyrillic) are then reachable only through the wide calls,
# which is what the lane checks.
export LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR="$pw_state/xdg"
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"

pw_start_display() {
  local fifo="$pw_state/displayfd"
  rm -f "$fifo"; mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$pw_state/xvfb.log" 2>&1 &
  pw_xvfb_pid=$!
  local n; read -r -t 20 n <"$fifo" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
}

pw_start_sound() {
  # A null sink: WinMM gets an output device whose clock runs in real time.
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  mkdir -p "$PULSE_RUNTIME_PATH"
  pulseaudio --kill >/dev/null 2>&1 || true
  pulseaudio -D --exit-idle-time=-1 -n --use-pid-file=yes \
    --load="module-null-sink sink_name=null" --load="module-native-protocol-unix" \
    --log-target=file:"$pw_state/pulse.log" || { echo "PulseAudio did not start" >&2; return 1; }
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
}

pw_start_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$pw_state/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; return 1; }
  fi
  wineserver -p 60 >/dev/null 2>&1 || true  # keep one server alive between test programs
  # Direct3D's command-stream thread off: here the "GPU" is llvmpipe on the same two
  # cores, and once a frame falls behind, the application thread busy-waits on the
  # command queue and starves the rasterizer, halving the frame rate for the rest of
  # the run. Drawing on the application thread gives steady frames instead.
  wine reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null || true
  # Start Wine's background services now, detached from any caller's output pipe:
  # started by a test program instead, they would hold ctest's pipe open.
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  # The same for the desktop process, which the first window would start.
  wine rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1 </dev/null || true
}

pw_stop_services() {
  WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  pulseaudio --kill >/dev/null 2>&1 || true
  [ -n "${pw_xvfb_pid:-}" ] && kill "$pw_xvfb_pid" >/dev/null 2>&1 || true
}
