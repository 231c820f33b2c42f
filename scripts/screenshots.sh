#!/usr/bin/env bash
# Takes the user guide's screenshots from the real program, so that they stay
# true when the program changes: the tray menu, the preview of the portrait
# test page, the settings dialog and the about box.
#
# Usage: scripts/screenshots.sh [OUTDIR]      (default: docs/obrazky)
#
# The program comes from scripts/build.sh's build folder (build/, or
# $ZORV_BUILD_DIR); it is built first when that folder is writable. It runs on
# a throw-away X desktop (tests/desktop/start-desktop.sh) with a temporary
# program folder, its own XDG folders and home, so that nothing of the user's
# own settings, autostart entry or running copy is touched or shown.
# It needs no printer: CUPS_SERVER points at a socket that does not exist, so
# the program sees no printers at all, whatever the machine has installed.
# Runs as root and as a normal user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORV_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/docs/obrazky}")

die() {
  echo "screenshots.sh: $*" >&2
  exit 1
}

for tool in Xvfb openbox trayer dbus-daemon xdotool import convert compare display; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

# ---------------------------------------------------------------- the program
if [ ! -e "$build" ] || [ -w "$build" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --target zorvprinter zorvprinter_data
else
  echo "screenshots.sh: $build is not writable: the program is used as it was built" >&2
fi
[ -x "$build/zorvprinter" ] || die "$build/zorvprinter is missing"
[ -f "$build/DEF/_TEST.TXT" ] || die "$build/DEF/_TEST.TXT is missing"
mkdir -p "$out" || die "cannot create $out"

# ---------------------------------------------------------------- clean-up
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-screenshots.XXXXXX")
desk=$work/desktop
prog=$work/ZorvPrinter
pid=""

# Whether the program still runs; an ended one that is not yet reaped does not.
alive() {
  local state
  [ -n "$pid" ] || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_program() {
  [ -n "$pid" ] || return 0
  if alive; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      alive || break
      sleep 0.1
    done
    alive && kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null || true
  pid=""
}

cleanup() {
  local rc=$?
  trap - EXIT
  stop_program
  "$root/tests/desktop/stop-desktop.sh" "$desk" || true
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# ---------------------------------------------------------------- the desktop
"$root/tests/desktop/start-desktop.sh" "$desk"
set -a
# shellcheck source=/dev/null
. "$desk/env"
set +a

read -r screen_w screen_h < <(xdotool getdisplaygeometry)
# A quiet backdrop instead of the X server's black, for the menu's picture.
convert -size "${screen_w}x${screen_h}" gradient:'#5a7a9c'-'#2b4560' "$work/backdrop.png"
display -window root "$work/backdrop.png" || true # sets the root window's background and exits

# The program folder: the test pages and picture beside the queue, and a
# window of a size that fits a page on the screenshot instead of a
# maximised one. Everything else is what a first start gives.
mkdir -p "$prog/Temp" "$work/home" "$work/xdg/config" "$work/xdg/data" "$work/xdg/cache" "$work/xdg/runtime"
chmod 0700 "$work/xdg/runtime"
cp -r "$build/DEF" "$build/bmp" "$prog/"
cat >"$prog/zorvprinter.ini" <<'EOF'
[Options]
Maximize=0
wLeft=40
wTop=30
wWidth=960
wHeight=900
EOF

env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u SESSION_MANAGER \
  HOME="$work/home" XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data" \
  XDG_CACHE_HOME="$work/xdg/cache" XDG_RUNTIME_DIR="$work/xdg/runtime" \
  CUPS_SERVER="$work/no-cups.sock" LC_ALL=C.UTF-8 \
  "$build/zorvprinter" --dir "$prog" </dev/null >"$work/program.log" 2>&1 &
pid=$!

# ---------------------------------------------------------------- helpers
# The program's visible windows, one id a line.
visible() {
  xdotool search --onlyvisible --classname '^zorvprinter$' 2>/dev/null || true
}

# Waits up to $1 seconds for COMMAND... to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" && return 0
    alive || die "the program ended early; its output: $(cat "$work/program.log")"
    sleep 0.1
  done
  return 1
}

# Prints the id of the visible window of the program whose title matches the
# extended regular expression $1.
window_named() {
  local w
  for w in $(visible); do
    if xdotool getwindowname "$w" 2>/dev/null | grep -Eq -- "$1"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

has_window() {
  window_named "$1" >/dev/null
}

no_window() {
  ! window_named "$1" >/dev/null
}

count_is() {
  [ "$(visible | wc -l)" -eq "$1" ]
}

# Waits until the window looks the same twice in a row (fonts, pictures and
# the page drawn), then keeps that picture, with the window manager's frame.
shoot_window() {
  local w=$1 file=$2 last="$work/shot-last.png" now="$work/shot-now.png"
  import -window "$w" -frame "$last"
  for _ in $(seq 1 20); do
    sleep 0.3
    import -window "$w" -frame "$now"
    if [ "$(compare -metric AE "$last" "$now" null: 2>&1 || true)" = 0 ]; then
      break
    fi
    mv "$now" "$last"
  done
  mv "$now" "$file"
  echo "$file"
}

# Opens the tray icon's menu with the right button.
open_tray_menu() {
  # shellcheck disable=SC2034 # all of them are set by getwindowgeometry --shell
  local before X Y WIDTH HEIGHT WINDOW SCREEN
  before=$(visible | wc -l)
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  wait_for 5 count_is $((before + 1)) || die "the tray menu did not open"
  sleep 0.3
}

# ---------------------------------------------------------------- (a) the tray menu
# At first the tray icon is the program's only window; it is ready once
# the notification area has taken it in.
wait_for 15 count_is 1 || die "the tray icon did not appear"
icon=$(visible)
icon_docked() {
  # shellcheck disable=SC2034 # all of them are set by getwindowgeometry --shell
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  [ "$X" -gt 0 ] && [ "$WIDTH" -le 64 ]
}
wait_for 10 icon_docked || die "the tray icon was not taken into the notification area"

open_tray_menu
# Down twice selects "Skúšobná strana", Right opens its submenu.
xdotool key Down Down Right
wait_for 5 count_is 3 || die "the test-page submenu did not open"
sleep 0.5
# The picture spans the notification area, the menu and its submenu.
left=$screen_w top=$screen_h right=0 bottom=0
for w in $(visible) $(xdotool search --onlyvisible --classname '^trayer$' 2>/dev/null || true); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  [ "$WIDTH" -gt 1 ] || continue
  ((X < left)) && left=$X
  ((Y < top)) && top=$Y
  ((X + WIDTH > right)) && right=$((X + WIDTH))
  ((Y + HEIGHT > bottom)) && bottom=$((Y + HEIGHT))
done
margin=16
left=$((left - margin < 0 ? 0 : left - margin))
top=$((top - margin < 0 ? 0 : top - margin))
right=$((right + margin > screen_w ? screen_w : right + margin))
bottom=$((bottom + margin > screen_h ? screen_h : bottom + margin))
import -window root "$work/root.png"
convert "$work/root.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$out/ponuka-ikony.png"
echo "$out/ponuka-ikony.png"

# ---------------------------------------------------------------- (b) the preview
# "Na výšku" in the submenu copies the portrait test page into the queue,
# as a user would do; the watcher then shows it.
xdotool key Return
wait_for 15 has_window '^ZorvPrinter \[.*_TEST\.TXT\]' || die "the preview of the test page did not appear"
main=$(window_named '^ZorvPrinter \[.*_TEST\.TXT\]')
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 1
shoot_window "$main" "$out/nahlad.png"

# ---------------------------------------------------------------- (c) the settings dialog
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key ctrl+k
wait_for 10 has_window '^Nastavenia' || die "the settings dialog did not open"
sleep 0.5
shoot_window "$(window_named '^Nastavenia')" "$out/nastavenia.png"
# Closed unchanged with Esc. Should it come up again, it is closed again,
# and said so.
closes=0
for _ in 1 2 3 4 5; do
  dialog=$(window_named '^Nastavenia') || break
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key Escape
  closes=$((closes + 1))
  wait_for 3 no_window '^Nastavenia' || true
  sleep 0.5
done
has_window '^Nastavenia' && die "the settings dialog does not close"
((closes > 1)) && echo "screenshots.sh: note: after one Ctrl+K the settings dialog came up $closes times" >&2

# ---------------------------------------------------------------- (d) the about box
open_tray_menu
xdotool key Down Return # "O programe..."
wait_for 10 has_window '^O programe' || die "the about box did not open"
sleep 0.5
about=$(window_named '^O programe')
shoot_window "$about" "$out/o-programe.png"
xdotool windowactivate --sync "$about" 2>/dev/null || true
xdotool key Return
wait_for 5 no_window '^O programe' || die "the about box does not close"

# ---------------------------------------------------------------- the end
# Esc closes the report (it leaves the queue) and the window goes to the
# tray; "Ukončiť program" and the answer Áno end the program.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key Escape
wait_for 5 no_window '^ZorvPrinter \[' || echo "screenshots.sh: the preview did not close with Esc" >&2
open_tray_menu
xdotool key Up Return # "Ukončiť program", the last entry
question=""
find_question() {
  local w
  for w in $(visible); do
    [ "$w" = "$icon" ] && continue
    question=$w
    return 0
  done
  return 1
}
if wait_for 5 find_question; then
  sleep 0.3
  xdotool windowactivate --sync "$question" 2>/dev/null || true
  xdotool key shift+Tab space # from the default "Nie" to "Áno"
fi
for _ in $(seq 1 100); do
  alive || break
  sleep 0.1
done
if alive; then
  echo "screenshots.sh: the program did not end through its menu; it is stopped with SIGTERM" >&2
else
  wait "$pid" 2>/dev/null || true
  pid=""
fi
