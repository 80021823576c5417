#!/usr/bin/env bash
# Test games: real third-party Direct3D 9 programs, built from Debian's source
# packages with the mingw-w64 toolchains, for the overlay to attach to beside our own
# substitute host. Nothing of theirs is kept in the repo: the sources are fetched with
# `apt-get source` into a cache and built there, once per version.
#
#   libsdl2 2.26.5   win64 and win32: SDL2 (static, CMake + Ninja) and its test programs
#                    testsprite2 and testrendertarget, which draw through SDL's
#                    Direct3D 9 renderer with `--renderer direct3d`, print
#                    "N frames per second" when they end, and end on Escape or on
#                    their window's close. Their window title is argv[0] unless
#                    `--title T` is given. Their .bmp media lie beside the exe.
#   irrlicht 1.8.5   win64: the engine as a static library with its Direct3D 9 driver
#                    (off for GCC by default; IRR_COMPILE_WITH_DX9_DEV_PACK, the
#                    header's own switch, turns it on) and example 01.HelloWorld set to
#                    video::EDT_DIRECT3D9. The example loads "../../media/...", so it
#                    runs from bin/Win64-gcc with media/ two levels up. It ends when its
#                    window closes, and prints "N frames per second" then (added here,
#                    like SDL's programs). libjpeg, libpng, zlib and bzip2 have no
#                    mingw builds in Debian (Debian's source drops Irrlicht's bundled
#                    copies), so those loaders are left out: the example needs none.
#
# Layout: $PW_GAMES_CACHE/<pkg>-<version>/<lane>/... (default cache
# /var/cache/pulsewick-games), each lane with a stamp: a second run with the same
# version and recipe does nothing and needs no network. $PW_GAMES_CACHE/paths.env
# names every exe (PW_GAME_TESTSPRITE2_WIN64=..., PW_GAME_IRRLICHT_WIN64=... and its
# working folder and window title) for other scripts to source. Each build's time is
# printed and appended to $PW_GAMES_CACHE/build-times.log; build output goes to a log
# beside it, whose tail is printed when a step fails. Run as root (apt-get update and
# source) after scripts/install-deps.sh has set up the toolchains and deb-src entries.
set -euo pipefail

cache=$(realpath -m "${PW_GAMES_CACHE:-/var/cache/pulsewick-games}")
jobs=${PW_JOBS:-2}
sdl_version=2.26.5
irr_version=1.8.5
# Bump a recipe number when its build steps change: the stamps then no longer match.
sdl_recipe=1
irr_recipe=1

say() { echo "build-test-games: $*"; }
die() { echo "build-test-games: ERROR: $*" >&2; exit 1; }

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build at a time per cache, whoever runs it

run_logged() {  # log file, command...: output to the log, its tail to stderr on failure
  local logf=$1; shift
  echo "+ $*" >>"$logf"
  if ! "$@" >>"$logf" 2>&1; then
    echo "build-test-games: ERROR: this step failed: $*" >&2
    echo "--- last lines of $logf:" >&2
    tail -n 40 "$logf" >&2
    exit 1
  fi
}

stamp_ok() { [ -f "$1/.stamp" ] && [ "$(cat "$1/.stamp")" = "$2" ]; }

record_time() {  # what, seconds
  say "$1 built in $2 s"
  echo "$(date -u +%FT%TZ) $1 $2 s" >>"$cache/build-times.log"
}

# The newest Debian source version of a package whose upstream version is the one the
# recipe was written for.
source_version() {  # package, upstream version
  local v
  v=$(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1)
  if [ -z "$v" ]; then
    say "no source entry for $1: apt-get update" >&2
    apt-get update -qq >&2
    v=$(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1)
  fi
  [ -n "$v" ] || die "apt knows no source package $1 (is there a deb-src entry? scripts/install-deps.sh writes one)"
  local upstream=${v#*:}; upstream=${upstream%-*}; upstream=${upstream%%+*}
  [ "$upstream" = "$2" ] || die "$1: Debian offers $v, this recipe is for $2"
  echo "$v"
}

fetch_source() {  # package, upstream version, package dir; sets tree to the source tree
  local pkg=$1 up=$2 dir=$3 srcdir="$3/src"
  if ! [ -f "$srcdir/.fetched" ]; then
    local v; v=$(source_version "$pkg" "$up")
    rm -rf "$srcdir" "$srcdir.tmp"; mkdir -p "$srcdir.tmp"
    say "fetching $pkg $v"
    (cd "$srcdir.tmp" && run_logged "$dir/fetch.log" apt-get source -q --only-source "$pkg=$v")
    local t; t=$(find "$srcdir.tmp" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*")
    [ -n "$t" ] && [ -d "$t" ] || die "apt-get source $pkg left no source tree"
    mv "$t" "$srcdir.tmp/tree"
    rm -f "$srcdir.tmp"/*.dsc "$srcdir.tmp"/*.tar.* "$srcdir.tmp"/*.diff.gz
    echo "$v" >"$srcdir.tmp/.fetched"
    mv "$srcdir.tmp" "$srcdir"
  fi
  tree="$srcdir/tree"
}

source_of() { cat "$1/src/.fetched"; }

# ---- SDL2 and its test programs ----------------------------------------------------

build_sdl_lane() {  # lane, target triple, processor
  local lane=$1 triple=$2 cpu=$3
  local dir="$cache/libsdl2-$sdl_version"
  local out="$dir/$lane" bld="$dir/build-$lane"
  mkdir -p "$dir"
  local tree; fetch_source libsdl2 "$sdl_version" "$dir"
  local want="recipe=$sdl_recipe source=$(source_of "$dir")"
  if stamp_ok "$out" "$want"; then say "libsdl2 $sdl_version $lane: up to date"; return; fi

  local logf="$dir/build-$lane.log" t0; t0=$(date +%s)
  # The build folder stays: after a failed step, Ninja carries on where it stopped.
  rm -rf "$out"; mkdir -p "$bld" "$out"; : >"$logf"
  say "building libsdl2 $sdl_version for $lane (log: $logf)"
  cat >"$bld/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $cpu)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
  # Static only: the shared library would compile every source a second time, and a
  # static exe needs no SDL2.dll beside it. PKG_CONFIG_LIBDIR empty: no host libraries.
  run_logged "$logf" env PKG_CONFIG_LIBDIR= PKG_CONFIG_PATH= \
    cmake -S "$tree" -B "$bld/sdl" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$bld/toolchain.cmake" -DCMAKE_SYSTEM_NAME=Windows \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$bld/prefix" \
      -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=ON -DSDL_TESTS=OFF
  run_logged "$logf" cmake --build "$bld/sdl" -j "$jobs"
  run_logged "$logf" cmake --install "$bld/sdl"

  # The point of these programs is SDL's Direct3D 9 renderer: refuse a build without it.
  grep -rqs '^#define SDL_VIDEO_RENDER_D3D 1' "$bld/prefix/include/SDL2/" \
    || die "libsdl2 $lane was configured without its Direct3D 9 renderer (see $logf)"

  local pc="$bld/prefix/lib/pkgconfig/sdl2.pc"
  [ -f "$pc" ] || die "libsdl2 $lane installed no sdl2.pc"
  # The system libraries a static SDL2 needs (on Libs: when there is no shared build).
  local static_libs; static_libs=$(sed -n 's/^Libs\(\.private\)\?: *//p' "$pc" | tr ' ' '\n' \
    | grep '^-l' | grep -vx -e -lmingw32 -e -lSDL2main -e -lSDL2 | awk '!seen[$0]++' | tr '\n' ' ')
  local prog
  for prog in testsprite2 testrendertarget; do
    # shellcheck disable=SC2086  # the library list is a word list
    run_logged "$logf" "$triple-gcc-posix" -O2 -o "$out/$prog.exe" \
      "$tree/test/$prog.c" "$tree/test/testutils.c" \
      -I"$bld/prefix/include/SDL2" -L"$bld/prefix/lib" \
      -lmingw32 -lSDL2_test -lSDL2main -lSDL2 $static_libs -static -mconsole
  done
  cp "$tree/test/icon.bmp" "$tree/test/sample.bmp" "$out/"
  echo "$want" >"$out/.stamp"
  record_time "libsdl2 $sdl_version $lane" $(($(date +%s) - t0))
}

# ---- Irrlicht and one example on its Direct3D 9 driver -----------------------------

build_irrlicht_win64() {
  local lane=win64 triple=x86_64-w64-mingw32
  local dir="$cache/irrlicht-$irr_version"
  local out="$dir/$lane" bld="$dir/build-$lane"
  mkdir -p "$dir"
  local tree; fetch_source irrlicht "$irr_version" "$dir"
  local want="recipe=$irr_recipe source=$(source_of "$dir")"
  if stamp_ok "$out" "$want"; then say "irrlicht $irr_version $lane: up to date"; return; fi

  local logf="$dir/build-$lane.log" t0; t0=$(date +%s)
  rm -rf "$out"; mkdir -p "$bld" "$out/bin/Win64-gcc"; : >"$logf"
  say "building irrlicht $irr_version for $lane (log: $logf)"

  # IrrCompileConfig.h enables Direct3D 9 for GCC only with IRR_COMPILE_WITH_DX9_DEV_PACK
  # (mingw-w64 has the d3d9 and d3dx9 headers and import libraries it needs).
  # NO_..._LIBJPEG_/LIBPNG_/ZLIB_/BZIP2_: no mingw builds of those in Debian (and the
  # zip reader's decryption needs zlib).
  local defs="-DIRR_COMPILE_WITH_DX9_DEV_PACK -D_IRR_STATIC_LIB_ -DNDEBUG
    -DNO_IRR_COMPILE_WITH_LIBJPEG_ -DNO_IRR_COMPILE_WITH_LIBPNG_
    -DNO_IRR_COMPILE_WITH_ZLIB_ -DNO_IRR_COMPILE_WITH_BZIP2_ -DNO_IRR_COMPILE_WITH_ZIP_ENCRYPTION_"
  defs=$(echo $defs)  # one line, for the Ninja rule
  local cxxflags="-O2 -pipe -fno-exceptions -fstrict-aliasing -w"
  local inc="-I$tree/include -I$tree/source/Irrlicht"

  # Check the switch took: a build that silently lacks the driver is worthless here.
  printf '#include <IrrCompileConfig.h>\n#ifndef _IRR_COMPILE_WITH_DIRECT3D_9_\n#error no Direct3D 9 driver\n#endif\n' >"$bld/d3d9_check.cpp"
  # shellcheck disable=SC2086
  run_logged "$logf" "$triple-g++-posix" $defs $inc -fsyntax-only "$bld/d3d9_check.cpp"

  # The engine's sources (its own Makefile lists them all; platform guards leave out
  # what is not Windows), compiled by a generated Ninja file.
  {
    echo "rule cxx"
    echo "  command = $triple-g++-posix $defs $inc $cxxflags -MMD -MF \$out.d -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule ar"
    echo "  command = rm -f \$out && $triple-ar crs \$out \$in"
    local objs="" f o
    for f in "$tree"/source/Irrlicht/*.cpp "$tree"/source/Irrlicht/aesGladman/*.cpp; do
      o="obj/${f#"$tree"/source/Irrlicht/}"; o="${o%.cpp}.o"
      echo "build $o: cxx $f"
      objs="$objs $o"
    done
    echo "build libIrrlicht.a: ar$objs"
  } >"$bld/build.ninja"
  run_logged "$logf" ninja -C "$bld" -j "$jobs"

  # 01.HelloWorld asks for the software driver in its createDevice call (and says so on
  # screen); ask for Direct3D 9 instead. Count its frames and print the rate when its
  # window closes.
  local ex="$bld/01.HelloWorld.cpp"
  sed -e 's/createDevice( *video::EDT_SOFTWARE/createDevice( video::EDT_DIRECT3D9/' \
      -e 's/Irrlicht Software renderer!/Irrlicht Direct3D 9 renderer!/' \
      -e 's/^\(\s*\)while(device->run())/\1irr::u32 pwFrames = 0, pwStart = device->getTimer()->getRealTime();\n\1while(device->run())/' \
      -e 's/^\(\s*\)driver->endScene();/\1driver->endScene(); ++pwFrames;/' \
      -e '/while(device->run())/,$ s/^\(\s*\)device->drop();\s*$/\1if (pwFrames) printf("%.2f frames per second\\n", pwFrames * 1000.0 \/ (device->getTimer()->getRealTime() - pwStart + 1));\n&/' \
      "$tree/examples/01.HelloWorld/main.cpp" >"$ex"
  grep -q 'createDevice( video::EDT_DIRECT3D9' "$ex" || die "01.HelloWorld: its createDevice call did not take the Direct3D 9 driver"
  grep -q 'printf("%.2f frames per second' "$ex" || die "01.HelloWorld: the frame count did not go in"
  # shellcheck disable=SC2086
  run_logged "$logf" "$triple-g++-posix" -O2 -D_IRR_STATIC_LIB_ -include cstdio -I"$tree/include" \
    -o "$out/bin/Win64-gcc/01.HelloWorld.exe" "$ex" -L"$bld" -lIrrlicht \
    -ld3dx9 -ld3d9 -ldinput8 -ldxguid -lopengl32 -lgdi32 -lwinmm -luser32 -static -mconsole
  cp -a "$tree/media" "$out/media"
  echo "$want" >"$out/.stamp"
  record_time "irrlicht $irr_version $lane" $(($(date +%s) - t0))
}

total0=$(date +%s)
build_sdl_lane win64 x86_64-w64-mingw32 x86_64
build_sdl_lane win32 i686-w64-mingw32 i686
build_irrlicht_win64

sdl="$cache/libsdl2-$sdl_version"
irr="$cache/irrlicht-$irr_version/win64"
cat >"$cache/paths.env.tmp" <<EOF
# Written by scripts/build-test-games.sh. SDL's programs find their media beside the exe
# (any working folder); Irrlicht's example must run in PW_GAME_IRRLICHT_WIN64_DIR.
PW_GAMES_CACHE=$cache
PW_GAME_TESTSPRITE2_WIN64=$sdl/win64/testsprite2.exe
PW_GAME_TESTSPRITE2_WIN32=$sdl/win32/testsprite2.exe
PW_GAME_TESTRENDERTARGET_WIN64=$sdl/win64/testrendertarget.exe
PW_GAME_TESTRENDERTARGET_WIN32=$sdl/win32/testrendertarget.exe
PW_GAME_IRRLICHT_WIN64=$irr/bin/Win64-gcc/01.HelloWorld.exe
PW_GAME_IRRLICHT_WIN64_DIR=$irr/bin/Win64-gcc
PW_GAME_IRRLICHT_WIN64_TITLE="Hello World! - Irrlicht Engine Demo"
EOF
mv "$cache/paths.env.tmp" "$cache/paths.env"
say "test games ready in $(($(date +%s) - total0)) s; exes listed in $cache/paths.env:"
grep '^PW_GAME_' "$cache/paths.env" | sed 's/^/  /'
