#!/bin/bash
# The image's one preparing boot (run by guest-init.sh in place of guest-run.sh, with the disk
# written for good): creates the 32-bit Wine prefix, switches Wine's Direct3D command-stream thread
# off, checks that a 32-bit program runs, and reports to /pw/prepare.done ("ok" on its first line).
# wineboot is the slowest start-up step under TCG, so it is done once here and not in every run.
T() { echo "PW-GUEST $(date +%T) uptime=$(up)s $*"; }
report() { printf '%s\n' "$@" > /pw/prepare.done; sync; pw_poweroff; }
boot=$(up)

Xvfb :99 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
for _ in $(seq 1 150); do [ -e /tmp/.X11-unix/X99 ] && break; sleep 0.2; done
export DISPLAY=:99

s=$(up); T "wineboot -i start"
timeout 900 wineboot -i; rc=$?
timeout 120 wineserver -w
wb=$(awk -v a="$s" -v b="$(up)" 'BEGIN{printf "%.1f", b-a}')
T "wineboot -i done, exit status $rc, ${wb}s"
# wineboot -i has exited with status 53 on every build of this image although the prefix was
# complete, so the prefix is judged by its registry and by running a program in it instead.
[ -s "$WINEPREFIX/system.reg" ] || report "failed: wineboot left no registry (exit status $rc)"

# wineserver has exited, so the registry file can be appended to directly. The command-stream
# thread spin-waits on a vCPU: Direct3D is about twice as fast without it under TCG.
printf '\n[Software\\\\Wine\\\\Direct3D] %s\n"csmt"=dword:00000000\n' "$(date +%s)" >> "$WINEPREFIX/user.reg"

s=$(up)
answer=$(timeout 300 wine cmd /c echo prefix-ok 2>&1 | tr -d '\r')
timeout 60 wineserver -w
ck=$(awk -v a="$s" -v b="$(up)" 'BEGIN{printf "%.1f", b-a}')
T "check program: '$answer' in ${ck}s"
case $answer in
  *prefix-ok*) report ok "boot $boot" "wineboot $wb" "wineboot_exit $rc" "prefix_check $ck" ;;
  *) report "failed: a 32-bit program did not run in the new prefix: $answer" ;;
esac
