#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, runs the installed program
# (--version, --render of the installed test page, the first start of an
# installed copy for an ordinary user, the README's recipes for reports
# from a printer port: --enqueue as dosemu2 runs it, and a raw CUPS queue on
# the installed backend under a private scheduler) and removes the package.
# Usage: package-test.sh [BUILD_DIR]
#   BUILD_DIR: a configured and built build folder to package (CI passes the
#   one the tests were run in); without it a release build of its own is made
#   in build-package/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ $# -ge 1 ]; then
  build=$(realpath "$1")
else
  build="$root/build-package"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j2
rm -f "$build"/zorvprinter_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zorvprinter_*.deb)
echo "package-test: built $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends

work=$(mktemp -d)
# The watcher started as the ordinary user, by its own pid: runuser does not
# pass a signal on to it.
stop_watch() {
  [ -s "${watch_pidfile:-}" ] && kill "$(cat "$watch_pidfile")" 2>/dev/null
  watch_pidfile=
  [ -z "${watch_pid:-}" ] || wait "$watch_pid" 2>/dev/null || true
  watch_pid=
  return 0
}
cleanup() {
  stop_watch
  bash "$root/tests/cups/stop-cups.sh" "$work/cups" >/dev/null 2>&1 || true
  $SUDO apt-get remove -y -qq --purge zorvprinter >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

$SUDO apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
fail() { echo "package-test: $*" >&2; exit 1; }

# What a desktop needs: launcher, icon, metadata, all valid.
desktop-file-validate /usr/share/applications/sk.zorv.ZorvPrinter.desktop
appstreamcli validate --no-net /usr/share/metainfo/sk.zorv.ZorvPrinter.metainfo.xml >/dev/null
for icon in scalable/apps/zorvprinter.svg 48x48/apps/zorvprinter.png 256x256/apps/zorvprinter.png; do
  [ -s "/usr/share/icons/hicolor/$icon" ] || fail "icon $icon is missing"
done
[ -s /usr/lib/systemd/user/zorvprinter-watch.service ] || fail "the systemd user unit is missing"
grep -q '^ExecStart=/usr/bin/zorvprinter --watch' /usr/lib/systemd/user/zorvprinter-watch.service ||
  fail "the systemd user unit does not start /usr/bin/zorvprinter"
# The print server's unit and its Samba share: installed, not enabled.
server=/usr/lib/systemd/system/zorvprinter-server.service
[ -s "$server" ] || fail "the print server's system unit is missing"
grep -q '^ExecStart=/usr/bin/zorvprinter --watch --dir /srv/zorvprinter$' "$server" ||
  fail "the print server's unit does not start /usr/bin/zorvprinter"
! ls /etc/systemd/system/*/zorvprinter-server.service >/dev/null 2>&1 || fail "the print server's unit is enabled"
[ -s /usr/share/doc/zorvprinter/examples/zorvprinter-samba.conf ] || fail "the Samba share of the recipe is missing"
[ -s /usr/share/doc/zorvprinter/examples/zorvprinter-samba-lpt.conf ] ||
  fail "the Samba printer share of the printer-port recipe is missing"
if command -v systemd-analyze >/dev/null; then
  for unit in "$server" /usr/lib/systemd/user/zorvprinter-watch.service; do
    said=$(systemd-analyze verify "$unit" 2>&1 || true)
    [ -z "$said" ] || fail "systemd finds faults in $unit: $said"
  done
fi

# The installed program, run from elsewhere.
cd "$work"
version=$(/usr/bin/zorvprinter --version)
echo "package-test: $version"
[ "$version" = "ZorvPrinter $(dpkg-query -W -f='${Version}' zorvprinter)" ] || fail "--version says '$version'"
/usr/bin/zorvprinter --render /usr/share/zorvprinter/DEF/_TEST.TXT --pdf "$work/test.pdf" --no-printer
pdftotext "$work/test.pdf" - | grep -q "Skúšobná strana" || fail "the rendered test page has no text"
echo "package-test: --render of the installed test page: $(pdfinfo "$work/test.pdf" | grep Pages)"

# First start of an installed copy for an ordinary user: the per-user
# program folder with its queue, test pages and picture.
home="$work/home"
mkdir -p "$home"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 0755 "$work"
  chown nobody "$home"
  run_as=(runuser -u nobody --)
fi
rc=0
"${run_as[@]}" env -u XDG_DATA_HOME -u XDG_RUNTIME_DIR HOME="$home" CUPS_SERVER=/nonexistent.sock \
  timeout --preserve-status -s TERM 5 /usr/bin/zorvprinter --watch 2>"$work/watch.log" || rc=$?
[ "$rc" -eq 0 ] || { cat "$work/watch.log" >&2; fail "zorvprinter --watch ended with $rc on SIGTERM"; }
folder="$home/.local/share/ZorvPrinter"
for f in Temp DEF/_TEST.TXT DEF/_TESTU.TXT bmp/zorv.bmp; do
  [ -e "$folder/$f" ] || fail "the first start did not make $folder/$f"
done
echo "package-test: first start made $folder with its queue, test pages and picture"

# The CUPS backend, as CUPS runs it as root: root's, nobody else may run it.
backend=/usr/lib/cups/backend/zorvprinter
[ "$(stat -c '%a %U %G' "$backend")" = "700 root root" ] ||
  fail "the backend is $(stat -c '%a %U %G' "$backend"), not 700 root root"
$SUDO "$backend" | grep -q '^direct zorvprinter ' || fail "the backend does not list its device"

# The README's recipes as written (an indented line of its own), for the
# ordinary user: the README's user ucto is this test's.
recipe() {
  sed -n 's/^    //p' "$root/README.md" | grep -m1 -F -- "$1" ||
    fail "the README has no line with: $1"
}
as_user() {
  "${run_as[@]}" env -u XDG_DATA_HOME -u XDG_RUNTIME_DIR HOME="$home" CUPS_SERVER="$work/cups/cups.sock" "$@"
}
# dosemu2 pipes LPT1 into the command of $_lpt1.
lpt1=$(recipe '$_lpt1 = ' | sed -e 's/^[^"]*"//' -e 's/"[^"]*$//')
printf 'Zostava z portu LPT1\r\n' | (cd "$work" && as_user sh -c "$lpt1") ||
  fail "\$_lpt1 = \"$lpt1\" failed"
queued=$(find "$folder/Temp" -maxdepth 1 -name 'LPT-*.TXT')
[ "$(cat "$queued" 2>/dev/null)" = "$(printf 'Zostava z portu LPT1\r\n')" ] ||
  fail "$lpt1 did not queue the report whole: $(ls -A "$folder/Temp")"
echo "package-test: $lpt1 queued $(basename "$queued")"
rm -f "$queued"

# A raw CUPS queue on the installed backend, in a private scheduler that runs
# the system's backends (ServerBin /usr/lib/cups).
bash "$root/tests/cups/start-cups.sh" "$work/cups"
export CUPS_SERVER="$work/cups/cups.sock"
lpadmin_line=$(recipe 'lpadmin -p DOS -E -v zorvprinter:')
eval "$(printf '%s' "$lpadmin_line" | sed -e "s|^sudo |$SUDO |" -e "s|/home/ucto/.local/share/ZorvPrinter|$folder|g")" \
  2>/dev/null || fail "$lpadmin_line failed"
mkdir -p "$work/sender"
printf 'ZOSTAVA Z CUPS\r\n  riadok 2\r\n' > "$work/sender/FAKTURA.TXT"
chmod -R a+rX "$work/sender"
(cd "$work/sender" && as_user sh -c "$(recipe 'lp -d DOS')") >/dev/null || fail "the README's lp failed"
for _ in $(seq 1 100); do
  [ -e "$folder/Temp/FAKTURA.TXT" ] && break
  sleep 0.2
done
cmp -s "$work/sender/FAKTURA.TXT" "$folder/Temp/FAKTURA.TXT" ||
  fail "the job did not reach $folder/Temp/FAKTURA.TXT whole: $(ls -A "$folder/Temp"; lpstat -l -p DOS)"
[ "$(stat -c %U "$folder/Temp/FAKTURA.TXT")" = "$(stat -c %U "$folder/Temp")" ] ||
  fail "the report is not the queue owner's: $(stat -c %U "$folder/Temp/FAKTURA.TXT")"
# Watch mode of the user prints it (ended after a minute at the latest).
watch_pidfile="$home/watch.pid"
as_user sh -c 'echo $$ >"$1"; exec timeout -s TERM 60 /usr/bin/zorvprinter --watch --printer ZorvPDF300' \
  sh "$watch_pidfile" 2>"$work/watch2.log" &
watch_pid=$!
for _ in $(seq 1 150); do
  grep -q 'FAKTURA.TXT vytlačená' "$work/watch2.log" && break
  sleep 0.2
done
stop_watch
grep -q 'FAKTURA.TXT vytlačená' "$work/watch2.log" || { cat "$work/watch2.log" >&2; fail "watch mode did not print FAKTURA.TXT"; }
pdftotext "$work/cups/out/ZorvPDF300.pdf" - | grep -q 'ZOSTAVA Z CUPS' || fail "the printed job lacks the report's text"
echo "package-test: lp -d DOS queued FAKTURA.TXT through the installed backend; watch mode printed it"
bash "$root/tests/cups/stop-cups.sh" "$work/cups"
unset CUPS_SERVER

$SUDO apt-get remove -y -qq --purge zorvprinter >/dev/null
[ ! -e /usr/bin/zorvprinter ] || fail "/usr/bin/zorvprinter is still there after removal"
echo "package-test: installed, run and removed"
