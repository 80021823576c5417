#!/bin/bash
# The run inside the emulated machine, PID 1 after /pw-init (which mounted /pw and exports
# pw_poweroff and up). The host stages, in the shared folder /pw:
#   in/game/   the folder the program runs in (exe, DLL, settings, assets); copied to the disk first
#   in/run.env RUN (the command, run in the game folder under wine), RUN_TIMEOUT (s), COLLECT (paths
#              under the game folder copied back), LIVE (files echoed to the console while the
#              command runs), SCREEN (Xvfb geometry), WINEDEBUG;
#              UNPACK (a zip under /pw/in: unpacked with /pw/in/unzip into the empty game folder,
#              instead of copying in/game), WAIT (a program name: when RUN returns, wait until no
#              process of that name runs, within RUN_TIMEOUT; RUN starts it and returns), NEXT
#              (scripts under /pw/in, run one after the other after the collection, in the same
#              boot, display and Wine session; each one's exit code and seconds go to status as
#              next_<name>_rc and next_<name>_seconds, <name> without "guest-" and ".sh")
#   in/desktop_ready.exe (optional) brings Wine's desktop up before the command
# and gets back in /pw/out: guest.log (everything printed here), the collected files, and status
# (one "name value" a line: boot uptime, command exit code and seconds).
out=/pw/out
mkdir -p "$out"
exec > >(tee -a "$out/guest.log") 2>&1
T() { echo "PW-GUEST $(date +%T) uptime=$(up)s $*"; }
status() { echo "$1 $2" >> "$out/status"; }
finish() { status finished "$(up)"; T "powering off"; sync; pw_poweroff; }

status boot "$(up)"
T "guest-run start, $(nproc) CPUs, $(free -m | awk '/Mem:/{print $2}') MB, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"

RUN= RUN_TIMEOUT=600 COLLECT= LIVE= SCREEN=1024x768x24 UNPACK= WAIT= NEXT=
[ -f /pw/in/run.env ] && . /pw/in/run.env
[ -n "$RUN" ] || { T "FAILED: /pw/in/run.env names no command"; status run_rc 2; finish; }

# Sound: a PulseAudio server with a null sink, so Wine's waveOut has a device that plays in real time.
pulseaudio -D --exit-idle-time=-1 -n --load="module-null-sink sink_name=null" \
  --load=module-native-protocol-unix --log-target=file:/tmp/pulse.log
T "pulseaudio $(pgrep -x pulseaudio >/dev/null && echo running || echo 'NOT running')"

Xvfb :99 -screen 0 "$SCREEN" -nolisten tcp >/tmp/xvfb.log 2>&1 &
for _ in $(seq 1 150); do [ -e /tmp/.X11-unix/X99 ] && break; sleep 0.2; done
[ -e /tmp/.X11-unix/X99 ] || { T "FAILED: Xvfb did not start"; cat /tmp/xvfb.log; status run_rc 3; finish; }
export DISPLAY=:99
T "Xvfb up ($SCREEN)"

rm -rf /root/game
if [ -n "$UNPACK" ]; then
  # The disk has no unzip; the host stages its own. What was unpacked is listed for the checks.
  mkdir -p /root/game
  /pw/in/unzip -q "/pw/in/$UNPACK" -d /root/game
  rc=$?
  status unpack_rc "$rc"
  (cd /root/game && find . | sort) > "$out/unpacked.txt"
  status dll_sha256 "$(sha256sum /root/game/Pulsewick.dll 2>/dev/null | cut -c1-64)"
  T "unzip $UNPACK: exit $rc, $(grep -c . "$out/unpacked.txt") entries"
  [ $rc -eq 0 ] || { T "FAILED: could not unpack $UNPACK"; status run_rc 4; finish; }
else
  cp -r /pw/in/game /root/game || { T "FAILED: could not copy the game folder"; status run_rc 4; finish; }
fi
cd /root/game

# Files the command writes as it goes (LIVE, paths in the game folder) are echoed to the console,
# so the serial log shows how far a run got even if it never ends.
tails=()
for p in $LIVE; do
  mkdir -p "$(dirname "/root/game/$p")"
  tail -n +1 -F "/root/game/$p" 2>/dev/null | sed -u "s|^|$p: |" &
  tails+=($!)
done

# Wine's desktop up before the program (desktop_ready.c says why): the holder starts Wine's desktop
# process and waits for it as long as it takes, before anything else of the session asks for the
# desktop, then stays so the desktop stays. A check in a new process then makes a window. The
# program is started regardless; its own checks say what went wrong.
desktop_ready() {
  [ -f /pw/in/desktop_ready.exe ] || return 0
  local i
  wine /pw/in/desktop_ready.exe --hold >/tmp/desktop-hold.log 2>/tmp/desktop-hold.err &
  # The holder waits up to ten minutes. The desktop process came up in 3 s with the machine outside
  # quiet, and in 13 to 19 s at a load of 4 to 6 there (2026-12-17), past Wine's own 10 s.
  # Counted by the clock: sleeps stretch here.
  local end=$(( $(up | cut -d. -f1) + 660 ))
  until grep -q '^desktop_ready:' /tmp/desktop-hold.log; do
    [ "$(up | cut -d. -f1)" -lt "$end" ] || break
    sleep 2
  done
  T "desktop holder: $(head -c 300 /tmp/desktop-hold.log | tr -d '\r' | tr '\n' ' ')"
  for i in 1 2 3; do
    WINEDEBUG=-all,err+all timeout --kill-after=10 300 wine /pw/in/desktop_ready.exe && { T "desktop ready (check $i)"; return 0; }
    T "desktop not ready (check $i; explorer $(pgrep -f 'explorer.exe' >/dev/null && echo running || echo 'not running'))"
    sleep 10
  done
  return 1
}
s=$(up)
desktop_ready
status desktop_s "$(awk -v a="$s" -v b="$(up)" 'BEGIN{printf "%.1f", b-a}')"

s=$(up)
T "run start: wine $RUN (limit ${RUN_TIMEOUT}s)"
# shellcheck disable=SC2086  # RUN is a command line of words
timeout --kill-after=10 "$RUN_TIMEOUT" wine $RUN
rc=$?
if [ -n "$WAIT" ] && [ $rc -ne 124 ]; then
  T "run returned rc=$rc; waiting for $WAIT to end"
  # Counted by the clock, not by the sleeps: pgrep itself is slow in this machine.
  end=$(awk -v a="$s" -v t="$RUN_TIMEOUT" 'BEGIN{printf "%d", a+t}')
  while pgrep -f "$WAIT" >/dev/null; do
    [ "$(up | cut -d. -f1)" -lt "$end" ] || { rc=124; break; }
    sleep 2
  done
fi
took=$(awk -v a="$s" -v b="$(up)" 'BEGIN{printf "%.1f", b-a}')
T "run done rc=$rc took ${took}s"
[ $rc -eq 124 ] && T "the command ran past its limit of ${RUN_TIMEOUT}s"
[ ${#tails[@]} -gt 0 ] && { sleep 1; kill "${tails[@]}" 2>/dev/null; }
status run_rc "$rc"
status run_seconds "$took"
[ -n "$NEXT" ] || { timeout 20 wineserver -k 2>/dev/null; timeout 20 wineserver -w 2>/dev/null; }

for p in $COLLECT; do
  if [ -e "/root/game/$p" ]; then
    mkdir -p "$out/$(dirname "$p")"
    cp -r "/root/game/$p" "$out/$(dirname "$p")/"
  else
    T "not found for collection: $p"
  fi
done
if [ -n "$NEXT" ]; then
  for next in $NEXT; do
    s=$(up)
    name=${next%.sh}; name=${name#guest-}
    T "next: $next"
    bash "/pw/in/$next"
    status "next_${name}_rc" "$?"
    status "next_${name}_seconds" "$(awk -v a="$s" -v b="$(up)" 'BEGIN{printf "%.1f", b-a}')"
  done
  timeout 20 wineserver -k 2>/dev/null; timeout 20 wineserver -w 2>/dev/null
fi
ls -lR "$out" | head -60
finish
