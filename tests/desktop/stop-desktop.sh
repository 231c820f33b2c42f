#!/usr/bin/env bash
# Ends the desktop that start-desktop.sh started in DIR, newest process
# first, so that the X server goes last.
set -u
dir=$(realpath -m "${1:?usage: stop-desktop.sh DIR}")
[ -f "$dir/pids" ] || exit 0
pids=$(tac "$dir/pids" | cut -d' ' -f1)
for pid in $pids; do
  kill "$pid" 2>/dev/null
done
for pid in $pids; do
  for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
done
rm -f "$dir/pids" "$dir/env"
exit 0
