#!/usr/bin/env bash
# The emulated machine's disk, built once per recipe; prints its folder on the last line.
#
# Two cached levels under $PW_VM32_CACHE (default /var/cache/pulsewick-vm32):
#   base-<hash of image-base.sh, guest-init.sh>  Debian with 32-bit Wine and the rest (image-base.sh)
#   ready-<hash of the base and of guest-prepare.sh's code>  a copy of the base booted once to
#                                                 create the Wine prefix (guest-prepare.sh)
# A second run on the same machine finds both and builds nothing; a change to the prefix step
# alone reuses the base. Older folders are removed once a new one is complete (a disk is ~1.7 GiB).
# Needs root, debootstrap, e2fsprogs, qemu-system-x86 and the package archive of the host's apt sources.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${PW_VM32_CACHE:-/var/cache/pulsewick-vm32}
base_key=$(cat "$here/image-base.sh" "$here/guest-init.sh" | sha256sum | cut -c1-16)
# Comment lines of the preparing script do not change the disk, so they are left out of its key.
ready_key=$( (echo "$base_key"; grep -v '^[[:space:]]*#' "$here/guest-prepare.sh") | sha256sum | cut -c1-16)
base=$cache/base-$base_key
ready=$cache/ready-$ready_key

say() { echo "vm32 image: $*" >&2; }
die() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" = 0 ] || die "step 'check': must run as root (debootstrap, chroot, mounts)"
for tool in debootstrap mkfs.ext4 qemu-system-x86_64 flock timeout sha256sum; do
  command -v "$tool" >/dev/null || die "step 'check': $tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -w 3600 9 || die "step 'lock': another image build held $cache/.lock for an hour"

if [ -f "$ready/READY" ]; then
  say "cached $ready (built $(cat "$ready/READY"))"
  echo "$ready"
  exit 0
fi

# prune PREFIX KEEP: removes the other folders of one level.
prune() {
  local d
  for d in "$cache/$1"*; do
    [ -d "$d" ] && [ "$d" != "$2" ] && rm -rf "$d"
  done
  return 0
}

if [ -f "$base/READY" ]; then
  say "base disk cached: $base"
else
  rm -rf "$base.tmp"; mkdir -p "$base.tmp"
  s=$(date +%s)
  bash "$here/image-base.sh" "$base.tmp" || die "building the base disk (the failing step is named above)"
  echo "base_total $(( $(date +%s) - s ))" >> "$base.tmp/build.times"
  date -u '+%Y-%m-%d %H:%M UTC' > "$base.tmp/READY"
  prune base- "$base.tmp"
  mv "$base.tmp" "$base"
fi

# The preparing boot writes to its own copy of the base disk.
work=$ready.tmp
rm -rf "$work"; mkdir -p "$work"
s=$(date +%s)
cp --sparse=always "$base/rootfs.img" "$work/rootfs.img"
cp "$base/vmlinuz" "$base/initrd.img" "$work/"
grep -v '^$' "$base/build.times" > "$work/build.times"
echo "copy $(( $(date +%s) - s ))" >> "$work/build.times"

s=$(date +%s); say "preparing boot: creating the Wine prefix"
share=$work/share
mkdir -p "$share"
install -m 755 "$here/guest-prepare.sh" "$share/guest-run.sh"
rc=0
timeout --kill-after=30 1300 bash "$here/boot.sh" --image "$work" --share "$share" \
  --log "$work/prepare-serial.log" --timeout 1200 --writable > "$work/prepare-boot.log" 2>&1 || rc=$?
if ! head -n 1 "$share/prepare.done" 2>/dev/null | grep -qx ok; then
  tail -n 60 "$work/prepare-serial.log" >&2
  die "step 'preparing boot' (boot.sh exit $rc): $(head -n 1 "$share/prepare.done" 2>/dev/null || echo 'the guest reported nothing') (serial log $work/prepare-serial.log)"
fi
tail -n +2 "$share/prepare.done" | sed 's/^/prepare_/' >> "$work/build.times"
echo "prepare_boot_total $(( $(date +%s) - s ))" >> "$work/build.times"
say "preparing boot took $(( $(date +%s) - s )) s"

date -u '+%Y-%m-%d %H:%M UTC' > "$work/READY"
prune ready- "$work"
mv "$work" "$ready"
say "ready: $ready"
echo "$ready"
