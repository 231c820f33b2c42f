#!/usr/bin/env bash
# Runs the real program on the test desktop with the accessibility bus on,
# shows the portrait test page, and lets accessibility.py read it as a screen
# reader would. Usage (on the desktop, see run-on-desktop.sh):
#   test-accessibility.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=${1:?usage: test-accessibility.sh PROGRAM SOURCE_DIR}
source=${2:?usage: test-accessibility.sh PROGRAM SOURCE_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/prog/Temp" "$work/prog/DEF" "$work/runtime"
chmod 0700 "$work/runtime"
cp "$source/app/DEF/_TEST.TXT" "$work/prog/DEF/"
printf '[Options]\nMaximize=0\nwLeft=20\nwTop=20\nwWidth=900\nwHeight=700\n' >"$work/prog/zorvprinter.ini"

/usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >"$work/atspi.log" 2>&1 &
pids+=($!)
sleep 1
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
  "$program" --dir "$work/prog" </dev/null >"$work/program.log" 2>&1 &
pids+=($!)
cp "$source/app/DEF/_TEST.TXT" "$work/prog/Temp/"
if ! /usr/bin/python3 "$here/accessibility.py" "_TEST.TXT"; then
  cat "$work/program.log" >&2
  exit 1
fi
echo "accessibility: the main window and the about box read as they show"
