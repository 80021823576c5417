#!/usr/bin/env bash
# Boots the emulated machine (QEMU, TCG: this machine has no KVM) and waits for it to power off.
#   boot.sh --image DIR --share DIR --log FILE [--timeout S] [--writable]
# DIR holds vmlinuz, initrd.img and rootfs.img from build-image.sh. The share folder is the guest's
# /pw (9p); the guest's serial console goes to FILE, each line prefixed with the host's elapsed
# seconds. Without --writable the disk is used as a snapshot: the cached image never changes.
# Exit status: QEMU's, or 124 when the machine was still running after the timeout (then killed).
#
# Settings that matter (QEMU 7.2):
#  - -cpu Westmere: with SMAP (-cpu max) the guest kernel oopses on Wine's 32-bit iret; with AVX
#    models llvmpipe's threads storm in page faults and a frame takes seconds.
#  - -smp 2 with multi-threaded TCG: about 2.5 times the frame rate of one vCPU.
set -uo pipefail

image= share= log= limit=1200 snapshot=-snapshot
while [ $# -gt 0 ]; do
  case $1 in
    --image) image=$2; shift 2 ;;
    --share) share=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --writable) snapshot=; shift ;;
    *) echo "boot.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for f in vmlinuz initrd.img rootfs.img; do
  [ -f "$image/$f" ] || { echo "boot.sh: $image/$f is missing" >&2; exit 2; }
done
[ -d "$share" ] || { echo "boot.sh: share folder $share is missing" >&2; exit 2; }
[ -n "$log" ] || { echo "boot.sh: --log is required" >&2; exit 2; }

cpu=${PW_VM32_CPU:-Westmere} mem=${PW_VM32_MEM:-4G} smp=${PW_VM32_SMP:-2}
t0=$EPOCHREALTIME
echo "boot.sh: cpu $cpu, $smp vCPUs, $mem, limit $limit s, serial log $log"

# The wrapper loop only stamps lines; QEMU's exit status is what this script returns.
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
  -accel tcg,thread=multi,tb-size=1024 -cpu "$cpu" -m "$mem" -smp "$smp" \
  -nographic -no-reboot -nic none \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw init=/pw-init quiet loglevel=3 mitigations=off panic=1" \
  -drive file="$image/rootfs.img",format=raw,if=virtio,cache=unsafe $snapshot \
  -virtfs local,path="$share",mount_tag=pw,security_model=none,id=pw \
  </dev/null 2>&1 |
  while IFS= read -r line; do
    now=$EPOCHREALTIME
    printf '[host %6.1fs] %s\n' "$(( (${now/./} - ${t0/./}) / 100000 ))e-1" "${line%$'\r'}"
  done > "$log"
rc=${PIPESTATUS[0]}
now=$EPOCHREALTIME
echo "boot.sh: qemu exited with $rc after $(( (${now/./} - ${t0/./}) / 1000000 )) s"
exit "$rc"
