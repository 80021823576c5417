#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git file zip unzip
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64
  wine wine64 xvfb xauth pulseaudio x11-utils
  nlohmann-json3-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev
  clang-14 libclang-rt-14-dev llvm-14
  imagemagick sox libsox-fmt-all lame
  python3
  fonts-wqy-microhei  # CJK glyphs for titles under Wine, which finds Unix fonts through fontconfig
  qemu-system-x86 qemu-utils debootstrap e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "dependencies ready"
