#!/usr/bin/env bash
# Starts a throw-away X desktop for the tests: Xvfb on a free display, the
# openbox window manager, a notification area (trayer), a private session bus,
# and an xterm titled "DOS aplikacia" that stands in for the DOS application.
# Usage: start-desktop.sh DIR
# Writes DIR/env, lines for the shell (run-on-desktop.sh loads them):
#   DISPLAY=:N                  the display
#   DBUS_SESSION_BUS_ADDRESS=…  the desktop's own session bus
#   ZORV_DOS_WINDOW=N           the xterm's window id (decimal)
# stop-desktop.sh DIR ends all of it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "${1:?usage: start-desktop.sh DIR}")

"$here/stop-desktop.sh" "$dir" || true
rm -rf "$dir"
mkdir -p "$dir"/{log,xdg/config,xdg/cache,xdg/data,xdg/runtime}
chmod 0700 "$dir/xdg/runtime"

fail() {
  echo "start-desktop.sh: $*" >&2
  tail -n 20 "$dir"/log/* >&2 2>/dev/null || true
  "$here/stop-desktop.sh" "$dir" || true
  exit 1
}

# Every process runs in its own session with its outputs in files: a test
# runner waits for inherited outputs to close. The pids go to DIR/pids, and
# stop-desktop.sh ends them in the reverse order.
start() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$dir/log/$name.log" 2>&1 &
  echo "$! $name" >>"$dir/pids"
}

# Xvfb chooses the first free display itself (it takes the display's lock
# file atomically and skips those in /tmp/.X11-unix), so that two build
# folders testing at the same time never share one. It writes the number
# once it accepts connections.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$dir/display" </dev/null >"$dir/log/Xvfb.log" 2>&1 &
echo "$! Xvfb" >>"$dir/pids"
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  sleep 0.1
done
[ -s "$dir/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"

# The rest keeps its configuration and caches inside DIR.
export XDG_CONFIG_HOME="$dir/xdg/config" XDG_CACHE_HOME="$dir/xdg/cache" \
  XDG_DATA_HOME="$dir/xdg/data" XDG_RUNTIME_DIR="$dir/xdg/runtime"

# A session bus of our own: the tests see neither the machine's session nor
# a status-notifier host on it, so Qt's tray icon goes to trayer.
bus_pid=$(dbus-daemon --session --fork --nopidfile --print-pid=1 --address="unix:path=$dir/bus") ||
  fail "dbus-daemon did not start"
echo "$bus_pid dbus-daemon" >>"$dir/pids"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"

start openbox openbox --sm-disable
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"

start trayer trayer --edge top --align right --widthtype pixel --width 120 --height 24 --SetDockType true
for _ in $(seq 1 100); do
  xdotool search --classname '^trayer$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --classname '^trayer$' >/dev/null 2>&1 || fail "trayer did not start"

start xterm xterm -T "DOS aplikacia" -e sleep 3600
dos_window=""
for _ in $(seq 1 100); do
  dos_window=$(xdotool search --onlyvisible --name '^DOS aplikacia$' 2>/dev/null | head -n 1) && [ -n "$dos_window" ] && break
  sleep 0.1
done
[ -n "$dos_window" ] || fail "the xterm did not appear"

{
  printf 'DISPLAY=%q\n' "$DISPLAY"
  printf 'DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
  printf 'ZORV_DOS_WINDOW=%q\n' "$dos_window"
} >"$dir/env.new"
mv "$dir/env.new" "$dir/env"
