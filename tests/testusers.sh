#!/usr/bin/env bash
# Sets up what the tests need to run a program as ordinary users of this
# machine: the users (fixed names, created once), and a copy of the program
# where they can reach it (the build folder may lie under a home only root
# may enter).
# Usage: testusers.sh DIR PROGRAM
#   DIR/bin/zorvprinter   the copy of PROGRAM
#   DIR/unavailable       why there are none (not root): the tests skip
# Users:
#   zorvwatch  runs the watcher, as a print server's service user does
#   zorvdos    another user: a DOS program of another seat, a share's owner
set -euo pipefail
dir=$(realpath -m "${1:?usage: testusers.sh DIR PROGRAM}")
program=${2:?usage: testusers.sh DIR PROGRAM}
rm -rf "$dir"
mkdir -p "$dir"
chmod 0755 "$dir"
if [ "$(id -u)" != 0 ]; then
  echo "the tests are not run as root: no users of their own can be made" > "$dir/unavailable"
  exit 0
fi
for user in zorvwatch zorvdos; do
  id -u "$user" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
done
mkdir -p "$dir/bin"
install -m 0755 "$program" "$dir/bin/zorvprinter"
