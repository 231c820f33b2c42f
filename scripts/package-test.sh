#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, runs the installed program
# (--version, --render of the installed test page, the first start of an
# installed copy for an ordinary user) and removes the package again.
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
cleanup() {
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

$SUDO apt-get remove -y -qq --purge zorvprinter >/dev/null
[ ! -e /usr/bin/zorvprinter ] || fail "/usr/bin/zorvprinter is still there after removal"
echo "package-test: installed, run and removed"
