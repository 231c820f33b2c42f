#!/usr/bin/env bash
# Ends the desktop that start-desktop.sh started in DIR, newest process
# first, so that the X server goes last.
set -u
dir=$(realpath -m "${1:?usage: stop-desktop.sh DIR}")
[ -f "$dir/pids" ] || exit 0

# DIR/pids has "PID NAME" lines. A pid counts only while it still runs the
# program recorded for it: after a crash or a restart the number may belong
# to somebody else's process. An ended process that is not yet reaped (a
# zombie) counts as gone.
ours() {
  local pid=$1 name=$2 state comm
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ "$comm" = "$name" ] && [ "$state" != Z ]
}

mapfile -t entries < <(tac "$dir/pids")
for entry in "${entries[@]}"; do
  read -r pid name <<<"$entry"
  ours "$pid" "$name" && kill "$pid" 2>/dev/null
done
for entry in "${entries[@]}"; do
  read -r pid name <<<"$entry"
  for _ in $(seq 1 30); do
    ours "$pid" "$name" || break
    sleep 0.1
  done
  ours "$pid" "$name" && kill -9 "$pid" 2>/dev/null
done
rm -f "$dir/pids" "$dir/env"
exit 0
