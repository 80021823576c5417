#!/usr/bin/env bash
# The vm32 lane in one command: the real 32-bit Pulsewick.dll, with its inline hooks on Wine's
# d3d9, inside the 32-bit substitute host, then in SDL2's testsprite2 (any Direct3D 9 game), in
# 32-bit Wine in an emulated x86-64 machine.
#
#   bash vm32/run.sh            the test (builds the win32 outputs and the machine's disk if needed)
#   bash vm32/run.sh --smoke    only a 32-bit hello-world with a sound device: proves the machine
#
# Steps: win32 build, disk image (cached, see build-image.sh), staging of the shared folder
# build/vm32-run, boot and run, results into build/vm32-results, checks. Every step is bounded in
# time and a failure names its step; a failure inside the guest prints the guest's log.
# Environment: PW_VM32_WIN32_BUILD (win32 build folder, default build/win32, configured with the
# win32 preset when it is that one), PW_JOBS (default 2), PW_VM32_CACHE (disk cache folder),
# PW_GAMES_CACHE (the test games of scripts/build-test-games.sh, default /var/cache/pulsewick-games).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=full
case ${1:-} in
  --smoke) mode=smoke ;;
  "") ;;
  *) echo "usage: bash vm32/run.sh [--smoke]" >&2; exit 2 ;;
esac

results=$root/build/vm32-results
share=$root/build/vm32-run
win32=${PW_VM32_WIN32_BUILD:-build/win32}
win32=$(cd "$root" && realpath -m "$win32")
lane_t0=$(date +%s)

say() { echo "vm32: $*"; }
guest_log() {
  local f
  for f in "$results/guest.log" "$results/serial.log"; do
    if [ -s "$f" ]; then echo "----- $f (last 150 lines)"; tail -n 150 "$f"; echo "-----"; return; fi
  done
  echo "(the guest wrote no log)"
}
fail() {  # step, message
  say "FAILED at step '$1': $2"
  [ "${3:-}" = guest ] && guest_log
  echo "vm32: 0 passed, 1 failed"
  exit 1
}
timing() { echo "$1 $2" >> "$results/timings"; }
# bounded STEP SECONDS command...: one step of the lane, killed past its limit.
bounded() {
  local name=$1 limit=$2; shift 2
  local rc=0
  timeout --kill-after=30 "$limit" "$@" || rc=$?
  [ $rc -eq 124 ] && fail "$name" "ran past its limit of $limit s"
  [ $rc -eq 0 ] || fail "$name" "exit status $rc"
}

rm -rf "$results" "$share"
mkdir -p "$results" "$share/in/game" "$share/out"

# --- step: the 32-bit programs --------------------------------------------------------------
s=$(date +%s)
if [ $mode = smoke ]; then
  say "step 'win32 build': the hello-world"
  bounded "win32 build" 300 i686-w64-mingw32-g++-posix -O2 -static -o "$share/in/game/hello32.exe" \
    vm32/smoke/hello32.cpp -lwinmm
else
  say "step 'win32 build': Pulsewick.dll, PulsewickHost.exe and PulsewickLauncher.exe in $win32"
  if [ ! -f "$win32/build.ninja" ]; then
    if [ "$win32" = "$root/build/win32" ]; then
      bounded "win32 configure" 600 cmake --preset win32
    else
      bounded "win32 configure" 600 cmake -S "$root" -B "$win32" -G Ninja -DPW_LANE=win32 \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake"
    fi
  fi
  bounded "win32 build" 2400 cmake --build "$win32" --target Pulsewick pulsewick_host pulsewick_launcher -j "${PW_JOBS:-2}"
fi
timing win32_build_s $(( $(date +%s) - s ))

# --- step: the machine's disk ----------------------------------------------------------------
s=$(date +%s)
say "step 'image'"
image=$(timeout --kill-after=30 3600 bash vm32/build-image.sh | tail -n 1) || fail image "build-image.sh failed (its message is above)"
[ -f "$image/READY" ] || fail image "no finished image at '$image'"
timing image_step_s $(( $(date +%s) - s ))
while read -r name secs; do timing "image_$name" "$secs"; done < <(grep -E '^[a-z_-]+ [0-9.]+$' "$image/build.times")

# --- step: stage the shared folder -----------------------------------------------------------
say "step 'stage'"
install -m 755 vm32/guest-run.sh "$share/guest-run.sh"
if [ $mode = smoke ]; then
  cat > "$share/in/run.env" <<'EOF'
RUN="hello32.exe"
RUN_TIMEOUT=300
COLLECT="hello32.txt"
EOF
  vm_limit=900
else
  . vm32/host-test.sh
  stage_host_test "$share/in" || fail stage "could not stage the host test"
  . vm32/any-game-test.sh
  stage_any_game "$share/in" || fail stage "could not stage the run in any Direct3D 9 game (testsprite2)"
  i686-w64-mingw32-gcc -O2 -s -o "$share/in/desktop_ready.exe" vm32/desktop/desktop_ready.c ||
    fail stage "could not build desktop_ready.exe"
  # The host test may take 40 minutes and testsprite2 as many on a loaded machine (each bounded
  # inside the guest); the machine's limit is above their sum with the start-up.
  vm_limit=5400
fi

# --- step: boot, run, power off -------------------------------------------------------------
s=$(date +%s)
say "step 'boot and run' (limit $vm_limit s; serial log $results/serial.log)"
rc=0
bash vm32/boot.sh --image "$image" --share "$share" --log "$results/serial.log" --timeout "$vm_limit" || rc=$?
timing vm_wall_s $(( $(date +%s) - s ))
cp -r "$share/out/." "$results/" 2>/dev/null || true
[ $rc -eq 124 ] && fail "boot and run" "the machine was still running after $vm_limit s" guest
[ $rc -eq 0 ] || fail "boot and run" "qemu exit status $rc" guest
[ -f "$results/status" ] || fail "boot and run" "the guest reported no status (did it boot?)" guest
grep -q '^finished ' "$results/status" || fail "boot and run" "the guest stopped before the end of its run" guest
while read -r name value; do timing "guest_$name" "$value"; done < "$results/status"

# --- step: check the results -----------------------------------------------------------------
say "step 'check'"
run_rc=$(awk '$1=="run_rc"{print $2}' "$results/status")
if [ $mode = smoke ]; then
  [ "$run_rc" = 0 ] || fail check "hello32.exe exited with '$run_rc'" guest
  grep -qx 'bits 32' "$results/hello32.txt" 2>/dev/null || fail check "hello32.txt does not say 32 bits" guest
  grep -Eq '^waveout [1-9]' "$results/hello32.txt" || fail check "no waveOut device in the guest" guest
  cat "$results/hello32.txt"
else
  check_host_test "$results" "$run_rc" || fail check "$check_error" guest
  check_any_game "$results" || fail check "$check_error" guest
  say "the run in testsprite2 took $(awk '$1=="next_any-game_seconds"{print $2}' "$results/status") s in the guest"
fi
timing lane_total_s $(( $(date +%s) - lane_t0 ))

say "timings (seconds; image_* are from the build of the cached disk):"
sed 's/^/  /' "$results/timings"
say "results in $results"
echo "vm32: 1 passed, 0 failed"
