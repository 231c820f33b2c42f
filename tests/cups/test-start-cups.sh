#!/usr/bin/env bash
# Checks that start-cups.sh rides out a CUPS client that fails right after the
# scheduler starts, and that when a client keeps failing it says why instead
# of ending silently. A stand-in lpadmin, first in PATH, fails as the real one
# does on a loaded machine ("Unable to connect to server: Bad file
# descriptor") and otherwise hands over to the real one.
# Usage: test-start-cups.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-start-cups.XXXXXX")
cleanup() {
  "$here/stop-cups.sh" "$work/cups" || true
  rm -rf "$work"
}
trap cleanup EXIT

real=$(command -v lpadmin || echo /usr/sbin/lpadmin)
mkdir -p "$work/bin"
# FAILURES calls fail before the real lpadmin is run (-1: every call).
cat >"$work/bin/lpadmin" <<EOF
#!/usr/bin/env bash
count=\$(cat "$work/calls" 2>/dev/null || echo 0)
echo \$((count + 1)) >"$work/calls"
if [ "\$FAILURES" -lt 0 ] || [ "\$count" -lt "\$FAILURES" ]; then
  echo "lpadmin: Unable to connect to server: Bad file descriptor" >&2
  exit 1
fi
exec "$real" "\$@"
EOF
chmod +x "$work/bin/lpadmin"

failed=0

# One failed call: the scheduler still comes up with its three queues.
rm -f "$work/calls"
if ! FAILURES=1 PATH="$work/bin:$PATH" bash "$here/start-cups.sh" "$work/cups" >"$work/out" 2>&1; then
  echo "FAIL: start-cups.sh gave up after one failed lpadmin call:" >&2
  cat "$work/out" >&2
  failed=1
elif [ "$(CUPS_SERVER="$work/cups/cups.sock" lpstat -a 2>/dev/null | grep -c 'accepting requests')" -ne 3 ]; then
  echo "FAIL: after one failed lpadmin call the queues are not all there:" >&2
  CUPS_SERVER="$work/cups/cups.sock" lpstat -a >&2 || true
  failed=1
fi
"$here/stop-cups.sh" "$work/cups"

# Every call fails: it ends with an error and shows what the client said.
rm -f "$work/calls"
if FAILURES=-1 ZORV_CUPS_TRIES=3 PATH="$work/bin:$PATH" bash "$here/start-cups.sh" "$work/cups" >"$work/out" 2>&1; then
  echo "FAIL: start-cups.sh succeeded though lpadmin never did" >&2
  failed=1
elif ! grep -q "Bad file descriptor" "$work/out" || ! grep -q "start-cups.sh: " "$work/out"; then
  echo "FAIL: start-cups.sh failed without saying why:" >&2
  cat "$work/out" >&2
  failed=1
fi

[ "$failed" -eq 0 ] && echo "start-cups.sh: retries a failed CUPS call and says why when it gives up"
exit "$failed"
