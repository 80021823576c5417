#!/bin/bash
# The launcher's refusals, run by guest-run.sh as its NEXT after the game, in the same boot and
# Wine session (a new session starts Wine's services again, which costs minutes here). The host
# stages /pw/in/refusals.txt, rows of NAME|FOLDER|COMMAND: COMMAND runs under wine in a new folder
# made of FOLDER: "fixtures" (/pw/in/fixtures: a 64-bit and a 32-bit program that end at once) or
# "no-dll" (the unpacked launcher and game without the library). Each row's output and exit code
# land in /pw/out/refusals; judging is the host's.
out=/pw/out/refusals
mkdir -p "$out"
T() { echo "PW-GUEST $(date +%T) uptime=$(up)s refusals: $*"; }
while IFS='|' read -r name folder args; do
  [ -n "$name" ] || continue
  dir=/root/refuse-$name
  rm -rf "$dir"; mkdir -p "$dir"
  case $folder in
    fixtures) cp /pw/in/fixtures/* "$dir/" ;;
    no-dll) cp /root/game/PulsewickLauncher.exe /root/game/PulsewickHost.exe "$dir/" ;;
  esac
  cd "$dir" || continue
  # shellcheck disable=SC2086  # a command line of words
  timeout --kill-after=10 180 wine $args > "$out/$name.txt" 2>&1
  rc=$?
  echo "$name $rc" >> "$out/results"
  T "$name: exit $rc: $(tr -d '\r' < "$out/$name.txt" | grep -m1 PulsewickLauncher)"
done < /pw/in/refusals.txt
