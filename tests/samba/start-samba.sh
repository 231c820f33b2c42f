#!/usr/bin/env bash
# Starts a private Samba server for the tests: smbd with a configuration of
# its own (its state, logs and sockets under DIR), on a free port of
# 127.0.0.1, never touching the machine's own Samba.
# Usage: start-samba.sh DIR SHARES [FORWARD]
#   SHARES   share sections; in them @STATE@ stands for DIR, @WATCHER@ and
#            @OTHER@ for the tests' users (tests/testusers.sh); printer
#            shares spool into DIR/spool and print through the CUPS
#            scheduler CUPS_SERVER names
#   FORWARD  yes: also forward port 445 of a loopback address of its own to
#            smbd (socat), for clients that know no other port (smbnetfs)
# Writes:
#   DIR/port           smbd's port on 127.0.0.1
#   DIR/smbd.pid       smbd (the leader of its own process group)
#   DIR/account        "USER PASSWORD" of the Samba account clients log in as
#   DIR/fuse-address   the loopback address whose port 445 leads to smbd
#   DIR/unavailable    why there is no server (not root, no smbd): the tests skip
# Ends with 0 in every case: the tests say why they skip.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "${1:?usage: start-samba.sh DIR SHARES [FORWARD]}")
shares=${2:?usage: start-samba.sh DIR SHARES [FORWARD]}
forward=${3:-no}
python=/usr/bin/python3

"$here/stop-samba.sh" "$dir" || true
rm -rf "$dir"
mkdir -p "$dir"
chmod 0755 "$dir"
unavailable() { echo "$*" > "$dir/unavailable"; exit 0; }
[ "$(id -u)" = 0 ] || unavailable "the tests are not run as root: smbd needs root to serve other users"
smbd=$(command -v smbd || echo /usr/sbin/smbd)
[ -x "$smbd" ] || unavailable "no smbd (Debian package samba)"
[ -x "$python" ] || unavailable "no $python"
for user in zorvwatch zorvdos; do
  id -u "$user" >/dev/null 2>&1 || unavailable "no user $user (tests/testusers.sh makes it)"
done

state="$dir/state"
mkdir -p "$state"/{private,lock,state,cache,pid,ncalrpc,bind-dns} "$dir/log"
# Where printer shares spool their jobs, open to every client as Debian's
# /var/spool/samba is.
mkdir -p "$dir/spool"
chmod 1777 "$dir/spool"
# A port nobody listens on now.
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  cat <<CONF
[global]
  server role = standalone server
  workgroup = ZTEST
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  passdb backend = tdbsam:$state/private/passdb.tdb
  private dir = $state/private
  lock directory = $state/lock
  state directory = $state/state
  cache directory = $state/cache
  pid directory = $state/pid
  ncalrpc dir = $state/ncalrpc
  binddns dir = $state/bind-dns
  log file = $dir/log/log.%m
  log level = 1
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2_10
CONF
  sed -e "s|@STATE@|$dir|g" -e "s|@WATCHER@|zorvwatch|g" -e "s|@OTHER@|zorvdos|g" "$shares"
} > "$dir/smb.conf"

password=zorvdos-heslo
printf '%s\n%s\n' "$password" "$password" |
  smbpasswd -c "$dir/smb.conf" -s -a zorvdos >"$dir/log/smbpasswd.out" 2>&1
echo "zorvdos $password" > "$dir/account"

# A process group of its own, so that stop-samba.sh ends smbd with every
# child it forked for its clients.
setsid "$smbd" --foreground --no-process-group -s "$dir/smb.conf" </dev/null >"$dir/log/smbd.out" 2>&1 &
echo $! > "$dir/smbd.pid"
answers() { "$python" -c "import socket, sys; socket.create_connection(('$1', $2), 1)" 2>/dev/null; }
for _ in $(seq 1 100); do
  answers 127.0.0.1 "$port" && break
  sleep 0.1
done
if ! answers 127.0.0.1 "$port"; then
  echo "start-samba.sh: smbd did not start" >&2
  cat "$dir/log/smbd.out" "$dir/log/log.smbd" >&2 2>/dev/null || true
  exit 1
fi
echo "$port" > "$dir/port"

if [ "$forward" = yes ]; then
  # One loopback address per folder (the whole of 127/8 is this machine's),
  # so that test runs beside each other do not meet on port 445.
  n=$(( $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 200 + 20 ))
  address=127.0.0.$n
  if command -v socat >/dev/null; then
    setsid socat "TCP-LISTEN:445,bind=$address,reuseaddr,fork" "TCP:127.0.0.1:$port" \
      </dev/null >"$dir/log/forward.out" 2>&1 &
    echo $! > "$dir/forward.pid"
    for _ in $(seq 1 50); do
      answers "$address" 445 && break
      sleep 0.1
    done
    if answers "$address" 445; then
      echo "$address" > "$dir/fuse-address"
    fi
  fi
fi
