#!/usr/bin/env bash
# Checks the shape we promise for Pulsewick.dll: the right machine, no export
# table, and imports from system DLLs only.
# Usage: check-dll-shape.sh <dll> <i386|x86-64>
set -euo pipefail
dll=$1 machine=$2
objdump=x86_64-w64-mingw32-objdump
[ -f "$dll" ] || { echo "no such file: $dll"; exit 1; }

headers=$($objdump -p "$dll")
case $machine in
  i386) grep -q 'file format pei-i386' <<<"$headers" || { echo "not PE32 i386"; exit 1; } ;;
  x86-64) grep -q 'file format pei-x86-64' <<<"$headers" || { echo "not PE32+ x86-64"; exit 1; } ;;
esac
# The export directory entry (entry 0 of the data directory) must be empty.
exports=$(awk '/^Entry 0 /{print $3; exit}' <<<"$headers")
if [[ ! $exports =~ ^0+$ ]]; then echo "has an export table ($exports)"; exit 1; fi
if grep -q 'There is an export table' <<<"$headers"; then echo "has an export table"; exit 1; fi

allowed='^(kernel32|user32|gdi32|winmm|msacm32|d3d9|d3dx9_43|msvcrt|advapi32|ntdll|shell32|ole32|api-ms-win-[a-z0-9-]+)\.dll$'
bad=0
while read -r name; do
  lower=$(echo "$name" | tr 'A-Z' 'a-z')
  if [[ ! $lower =~ $allowed ]]; then echo "imports a non-system DLL: $name"; bad=1; fi
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
[ $bad -eq 0 ] || exit 1

# The product carries the real inline hook engine: its thread snapshot, suspension,
# context and code patching calls. The 64-bit build swaps table slots instead.
if [ "$machine" = i386 ]; then
  for call in CreateToolhelp32Snapshot Thread32First Thread32Next OpenThread SuspendThread ResumeThread \
              GetThreadContext SetThreadContext VirtualProtect FlushInstructionCache VirtualQuery VirtualAlloc \
              HeapCreate GetModuleHandleExA DisableThreadLibraryCalls CreateThread; do
    grep -qE "[[:space:]]$call\$" <<<"$headers" || { echo "the hook engine's $call is not imported: the real engine is missing"; exit 1; }
  done
fi
echo "$dll: $machine, no exports, imports: $(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
