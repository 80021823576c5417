#!/usr/bin/env bash
# Builds and tests every lane: native, fuzz, win64 (under Wine with Xvfb and
# PulseAudio), win32 (the product's build and shape), vm32 (the real DLL in an
# emulated machine). Run as root on a fresh machine: it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${PW_JOBS:-2}
lanes=${PW_LANES:-"native fuzz win64 win32 vm32"}
# PW_E2E=0 leaves out the end-to-end plays of the substitute host (win64 lane, label e2e).

step() { echo; echo "=== $* ($(date +%T))"; }

step "dependencies"
bash scripts/install-deps.sh

fail=0
run_lane() {  # lane, then ctest arguments
  local lane=$1; shift
  step "$lane: configure and build"
  cmake --preset "$lane" >/dev/null
  cmake --build --preset "$lane" -j "$jobs"
  step "$lane: tests"
  ctest --preset "$lane" -j "$jobs" "$@" || fail=1
}

for lane in $lanes; do
  case $lane in
    native)
      run_lane native
      # The native tests that run threads of ours again, under ThreadSanitizer.
      run_lane tsan ;;
    fuzz|win32) run_lane "$lane" ;;
    win64)
      source scripts/services.sh build/win64-state
      pw_start_display && pw_start_sound && pw_start_wine
      if [ "${PW_E2E:-1}" = 0 ]; then run_lane win64 -LE e2e; else run_lane win64; fi
      pw_stop_services ;;
    vm32)
      step "vm32: the real 32-bit DLL in an emulated machine"
      cmake -S vm32 -B build/vm32 >/dev/null
      ctest --test-dir build/vm32 -L vm32 --output-on-failure || fail=1 ;;
  esac
done

if [ $fail -ne 0 ]; then echo "SOME TESTS FAILED"; exit 1; fi
echo "ALL LANES PASSED"
