#!/usr/bin/env bash
# Runs COMMAND on the desktop that start-desktop.sh started in DIR, with the
# variables of DIR/env (DISPLAY, the session bus, ZORV_DOS_WINDOW).
# Usage: run-on-desktop.sh DIR COMMAND [ARGUMENT...]
set -euo pipefail
dir=$(realpath -m "${1:?usage: run-on-desktop.sh DIR COMMAND...}")
shift
[ $# -gt 0 ] || { echo "usage: run-on-desktop.sh DIR COMMAND..." >&2; exit 2; }
if [ ! -f "$dir/env" ]; then
  echo "run-on-desktop.sh: no desktop is running in $dir (start-desktop.sh starts one)" >&2
  exit 1
fi
set -a
# shellcheck source=/dev/null
. "$dir/env"
set +a
exec "$@"
