#!/usr/bin/env bash
# Starts a private CUPS scheduler for the tests, with its own configuration,
# spool folders and socket, so that the machine's own CUPS is never touched.
# Usage: start-cups.sh DIR [BACKEND]   (prints nothing; the socket is DIR/cups.sock,
#   and it answers IPP on 127.0.0.1, port in DIR/ipp-port)
#   BACKEND: ZorvPrinter's CUPS backend; the scheduler then runs its backends
#   and filters from a private ServerBin (DIR/serverbin) that links the
#   system's and adds this one as the scheme zorvprinter.
# Queues:
#   ZorvPDF300  - 300 dpi, A4, 5 mm gutters   -> DIR/out/ZorvPDF300.pdf
#   ZorvPDF600  - 600 dpi, A4, 12 pt gutters  -> DIR/out/ZorvPDF600.pdf (default)
#   ZorvPDF1200 - 1200 dpi, A4, 10 pt gutters -> DIR/out/ZorvPDF1200.pdf
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "${1:?usage: start-cups.sh DIR}")

"$here/stop-cups.sh" "$dir" || true
rm -rf "$dir"
mkdir -p "$dir"/{spool/tmp,cache,state,log,ppd,out}
chmod 0755 "$dir" "$dir"/*
chmod 1777 "$dir/spool/tmp" "$dir/out"
sock="$dir/cups.sock"
# IPP over TCP too, as other machines reach a shared queue: a free port of
# the loopback, in DIR/ipp-port.
ipp_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "$ipp_port" > "$dir/ipp-port"

cat > "$dir/cupsd.conf" <<CONF
LogLevel ${ZORV_CUPS_LOGLEVEL:-warn}
Listen $sock
Listen 127.0.0.1:$ipp_port
Browsing Off
WebInterface No
DefaultAuthType None
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

# As root, cupsd runs filters as the lp group's user; as anybody else it runs
# everything as that user.
groups=""
if [ "$(id -u)" = 0 ]; then
  lpgroup=lp
  getent group lp >/dev/null || lpgroup=root
  groups="Group $lpgroup
SystemGroup root"
fi
# CUPS runs a backend as root when nobody else may run it (0700), and only
# programs that root owns in folders nobody else may change (as anybody
# else, it runs everything as that user).
serverbin=/usr/lib/cups
if [ -n "${2:-}" ]; then
  serverbin="$dir/serverbin"
  mkdir -p "$serverbin/backend"
  for part in /usr/lib/cups/*; do
    [ "$(basename "$part")" = backend ] || ln -s "$part" "$serverbin/"
  done
  for backend in /usr/lib/cups/backend/*; do
    ln -s "$backend" "$serverbin/backend/"
  done
  install -m 0700 "$2" "$serverbin/backend/zorvprinter"
fi
cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $serverbin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
$groups
CONF

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
# In the foreground of a background job, so that we know its pid; all of
# its outputs go to a file, or a test runner would wait for them to close.
setsid "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
  </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! > "$dir/cupsd.pid"

export CUPS_SERVER="$sock"

# Says why the scheduler is not usable, with everything it and the CUPS
# commands wrote, and ends.
fail() {
  echo "start-cups.sh: $*" >&2
  for log in "$dir/log/cupsd.out" "$dir/log/error_log" "$dir/log/lpadmin.log"; do
    [ -s "$log" ] || continue
    echo "--- $log" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

# Runs a CUPS command until it succeeds, for up to 10 seconds. Right after
# the scheduler starts, and on a loaded machine, a client may fail once
# ("Unable to connect to server: Bad file descriptor") although the next
# call works; what each failed call said goes to the log.
# ZORV_CUPS_TRIES changes how many times (every 0.2 s) a call is tried.
retry() {
  local attempt
  for attempt in $(seq 1 "${ZORV_CUPS_TRIES:-50}"); do
    "$@" 2>>"$dir/log/lpadmin.log" && return 0
    echo "(attempt $attempt of: $*)" >>"$dir/log/lpadmin.log"
    sleep 0.2
  done
  return 1
}

for _ in $(seq 1 100); do
  lpstat -r >/dev/null 2>&1 && break
  sleep 0.1
done
lpstat -r >/dev/null 2>&1 || fail "the private CUPS scheduler did not start"

# CUPS (as root) runs only filters that root owns and nobody else may change.
install -m 0755 "$here/passthrough-filter" "$dir/passthrough"

add_queue() {
  local name=$1 dpi=$2 gutter=$3
  "$here/make-ppd.sh" "$name" "$dpi" "$gutter" "$dir/passthrough" > "$dir/$name.ppd"
  # lpadmin warns that PPD drivers are deprecated; the test queues want one.
  retry lpadmin -p "$name" -E -v "file://$dir/out/$name.pdf" -P "$dir/$name.ppd" ||
    fail "the queue $name could not be added"
}
add_queue ZorvPDF300 300 14.17
add_queue ZorvPDF600 600 12
add_queue ZorvPDF1200 1200 10
retry lpadmin -d ZorvPDF600 || fail "ZorvPDF600 could not be made the default queue"
# Ready once the scheduler lists all three as accepting jobs.
ready() {
  [ "$(lpstat -a 2>/dev/null | grep -c 'accepting requests')" -ge 3 ]
}
retry ready || fail "the queues do not accept jobs"
