#!/usr/bin/env bash
# Runs one Windows program under 64-bit Wine: ctest's emulator for the win64 lane.
# The lane's prefix, display and sound server come from scripts/test.sh (or the caller).
export WINEPREFIX="${WINEPREFIX:-${PW_WINEPREFIX:-/tmp/pulsewick-wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
