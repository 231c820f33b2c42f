#!/usr/bin/env bash
# Stops the private CUPS scheduler that start-cups.sh started in DIR.
set -u
dir=$(realpath -m "${1:?usage: stop-cups.sh DIR}")
[ -f "$dir/cupsd.pid" ] || exit 0
pid=$(cat "$dir/cupsd.pid")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null
exit 0
