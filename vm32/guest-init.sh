#!/bin/bash
# PID 1 of the emulated machine (/pw-init in the image; kernel command line init=/pw-init).
# There is no systemd: this mounts the kernel's file systems and the host's shared folder (9p tag
# "pw" on /pw), then hands PID 1 over to /pw/guest-run.sh, which the host stages for every boot
# (the image's one preparing boot stages guest-prepare.sh there).
# Everything it prints goes to the serial console, which the host logs.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
up() { cut -d' ' -f1 /proc/uptime; }

mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts; mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /run
mount -o remount,rw /
hostname vmguest
echo "PW-GUEST init uptime=$(up)s kernel $(uname -r) cpus $(nproc)"

# Power off at once. Other processes are stopped and the root file system made read-only first,
# so a disk written by the preparing boot is left clean.
pw_poweroff() {
  sync
  kill -TERM -1 2>/dev/null; sleep 1; kill -KILL -1 2>/dev/null
  umount /pw 2>/dev/null
  sync
  echo u > /proc/sysrq-trigger   # every file system read-only
  echo o > /proc/sysrq-trigger   # power off; qemu runs with -no-reboot and exits
  sleep 60
}

modprobe -a 9pnet_virtio 9p 2>/dev/null
mkdir -p /pw
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 pw /pw; then
  echo "PW-GUEST FAILED: could not mount the shared folder (9p tag pw)"
  pw_poweroff
fi

if [ ! -f /pw/guest-run.sh ]; then
  echo "PW-GUEST FAILED: /pw/guest-run.sh is missing from the shared folder"
  pw_poweroff
fi
export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"   # no Mono/Gecko installers
export -f pw_poweroff up
exec /bin/bash /pw/guest-run.sh
