#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages.
# Safe to run again: apt skips what is already there.
#
# It also makes Debian's source packages reachable (a deb-src twin of the machine's
# Debian archive, unless one is configured) and then runs scripts/build-test-games.sh,
# which builds real third-party Direct3D 9 programs (SDL2's test programs, an Irrlicht
# example) once per version into a cache. PW_TEST_GAMES=0 leaves that step out.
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
  dpkg-dev xdotool  # apt-get source unpacks with dpkg-source; keys to a test game's window
)

# apt-get source needs deb-src entries; the machine's lists here have binary ones only.
# Write a deb-src twin of every Debian archive entry (deb822 stanzas and one-line
# entries alike), once. Other vendors' repositories are left alone: most have no sources.
src_list=/etc/apt/sources.list.d/pulsewick-deb-src.sources
sources_changed=0
has_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eiq '^Types:.*deb-src' "$f" && return 0
  done
  return 1
}
if ! has_deb_src; then
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # One stanza per paragraph: keep those of type deb that point at a Debian archive.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
             out = ""; n = split($0, line, "\n")
             for (i = 1; i <= n; i++) {
               if (line[i] ~ /^#/) continue
               if (line[i] ~ /^Types:/) line[i] = "Types: deb-src"
               out = out line[i] "\n"
             }
             printf "%s\n", out
           }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      # deb [opt=value ...] URI suite component...
      awk '$1 == "deb" && /debian/ {
             i = 2; signed = ""
             if ($2 ~ /^\[/) {
               for (; i <= NF; i++) {
                 o = $i; gsub(/[][]/, "", o)
                 if (o ~ /^signed-by=/) signed = substr(o, 11)
                 if ($i ~ /\]$/) { i++; break }
               }
             }
             comps = ""; for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", $i, $(i + 1), comps
             if (signed != "") printf "Signed-By: %s\n", signed
             printf "\n"
           }' "$f"
    done
  } >"$src_list.tmp"
  if [ -s "$src_list.tmp" ]; then
    mv "$src_list.tmp" "$src_list"
    sources_changed=1
    echo "added $src_list"
  else
    rm -f "$src_list.tmp"
    echo "no Debian archive found in apt's sources: apt-get source will not work" >&2
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
if ((${#missing[@]})) || ((sources_changed)); then
  apt-get update -qq
fi
if ((${#missing[@]})); then
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "dependencies ready"

if [ "${PW_TEST_GAMES:-1}" != 0 ]; then
  bash "$(dirname "$0")/build-test-games.sh"
fi
