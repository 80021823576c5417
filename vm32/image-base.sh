#!/usr/bin/env bash
# The emulated machine's base disk, from Debian's packages: bookworm amd64 with the i386
# architecture, 32-bit Wine 8, Xvfb, 32-bit Mesa (llvmpipe), a PulseAudio server and the 32-bit
# PulseAudio client (so Wine has an output device), and guest-init.sh as PID 1.
#   image-base.sh DIR   writes DIR/{rootfs.img,vmlinuz,initrd.img} and appends to DIR/build.times
# Called by build-image.sh, which caches the result; needs root, debootstrap and e2fsprogs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$1
rootfs=$work/rootfs
times=$work/build.times

say() { echo "vm32 image: $*" >&2; }
die() { say "FAILED: $*"; exit 1; }
mark() { echo "$1 $(( $(date +%s) - $2 ))" >> "$times"; say "$1 took $(( $(date +%s) - $2 )) s"; }

umount_all() {
  for m in dev/pts dev proc sys; do
    mountpoint -q "$rootfs/$m" 2>/dev/null && umount -l "$rootfs/$m"
  done
  return 0
}
trap umount_all EXIT

# step NAME SECONDS LOG command...: one bounded step; its log's tail is shown if it fails.
step() {
  local name=$1 limit=$2 log=$3; shift 3
  local rc=0
  timeout --kill-after=30 "$limit" "$@" >>"$log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    [ $rc -eq 124 ] && say "step '$name' ran past its limit of $limit s"
    tail -n 40 "$log" >&2
    die "step '$name' (exit $rc), log $log"
  fi
}

# The archive the host itself uses: the first URI of its apt sources.
mirror=${PW_VM32_MIRROR:-$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $1; exit}')}
[ -n "$mirror" ] || mirror=$(awk '$1=="deb"{print $2; exit}' /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || die "step 'mirror': no Debian archive found in the host's apt sources"

s=$(date +%s); say "debootstrap from $mirror"
rm -rf "$rootfs"
step debootstrap 900 "$work/debootstrap.log" \
  debootstrap --variant=minbase --arch=amd64 bookworm "$rootfs" "$mirror"
mark debootstrap "$s"

# The guest's package tool reaches the archive the way the host's does: the host's sources and apt
# settings, the settings removed again after the install.
mkdir -p "$rootfs/etc/apt/sources.list.d" "$rootfs/etc/apt/apt.conf.d"
rm -f "$rootfs/etc/apt/sources.list"
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
  cp /etc/apt/sources.list.d/*.sources "$rootfs/etc/apt/sources.list.d/"
else
  cp /etc/apt/sources.list "$rootfs/etc/apt/sources.list"
fi
borrowed=()
for f in /etc/apt/apt.conf.d/*; do
  [ -e "$rootfs/etc/apt/apt.conf.d/$(basename "$f")" ] && continue
  cp "$f" "$rootfs/etc/apt/apt.conf.d/" && borrowed+=("$(basename "$f")")
done
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' > "$rootfs/etc/apt/apt.conf.d/90norecommends"
printf '#!/bin/sh\nexit 101\n' > "$rootfs/usr/sbin/policy-rc.d"; chmod +x "$rootfs/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
# A small initrd: only what mounts an ext4 root on virtio-blk (faster to build and to boot).
mkdir -p "$rootfs/etc/initramfs-tools/conf.d"
printf 'MODULES=list\nCOMPRESS=gzip\n' > "$rootfs/etc/initramfs-tools/conf.d/zz-vm.conf"
printf 'virtio_pci\nvirtio_blk\ncrc32c_generic\next4\n' > "$rootfs/etc/initramfs-tools/modules"

mount -t proc proc "$rootfs/proc"; mount --bind /sys "$rootfs/sys"
mount --bind /dev "$rootfs/dev"; mount --bind /dev/pts "$rootfs/dev/pts"

s=$(date +%s); say "apt-get install (one transaction)"
step i386-arch 60 "$work/apt.log" chroot "$rootfs" dpkg --add-architecture i386
step apt-update 300 "$work/apt.log" chroot "$rootfs" apt-get update -q
# Kernel (with IA32 emulation), 32-bit Wine, Xvfb, 32-bit Mesa and the libraries Wine dlopen()s
# (only Recommends of libwine), fonts for D3DX text, and sound: the server and Wine's 32-bit client.
step apt-install 1800 "$work/apt.log" env DEBIAN_FRONTEND=noninteractive chroot "$rootfs" apt-get install -y -q \
  linux-image-amd64 \
  wine wine32:i386 libwine:i386 \
  xvfb xauth x11-xkb-utils xkb-data libgl1-mesa-dri \
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386 \
  libxcomposite1:i386 libxcursor1:i386 libxfixes3:i386 libxi6:i386 libxinerama1:i386 \
  libxrandr2:i386 libxrender1:i386 libxxf86vm1:i386 libxext6:i386 \
  pulseaudio libpulse0:i386 \
  fonts-wine fonts-liberation procps kmod
mark apt-install "$s"

chroot "$rootfs" apt-get clean
for f in "${borrowed[@]}"; do rm -f "$rootfs/etc/apt/apt.conf.d/$f"; done
rm -rf "$rootfs"/var/lib/apt/lists/* "$rootfs"/usr/share/doc/* "$rootfs"/usr/share/man/* "$rootfs"/usr/share/locale/*
rm -f "$rootfs/usr/sbin/policy-rc.d" "$rootfs/etc/resolv.conf"
umount_all
echo vmguest > "$rootfs/etc/hostname"
printf '/dev/vda / ext4 defaults 0 1\n' > "$rootfs/etc/fstab"
install -m 755 "$here/guest-init.sh" "$rootfs/pw-init"
mkdir -p "$rootfs/pw"

cp "$(ls "$rootfs"/boot/vmlinuz-* | head -1)" "$work/vmlinuz"
cp "$(ls "$rootfs"/boot/initrd.img-* | head -1)" "$work/initrd.img"

s=$(date +%s); say "packing the disk"
size=$(( $(du -sm "$rootfs" | cut -f1) + 1024 ))   # +1 GiB for the Wine prefix and the runs
step mkfs 600 "$work/mkfs.log" mkfs.ext4 -q -F -L vmroot -d "$rootfs" "$work/rootfs.img" "${size}M"
rm -rf "$rootfs"
mark mkfs "$s"
