#!/usr/bin/env bash
# Stops what start-samba.sh started in DIR: mounts of its shares left by a
# test, the port forwarder and smbd with its children.
set -u
dir=$(realpath -m "${1:?usage: stop-samba.sh DIR}")
[ -d "$dir" ] || exit 0
# Mounts under DIR (a test that was killed leaves its mount behind).
while read -r _ mountpoint _; do
  case "$mountpoint" in
    "$dir"/*) umount -l "$mountpoint" 2>/dev/null || true ;;
  esac
done < /proc/self/mounts
for name in forward smbd; do
  [ -f "$dir/$name.pid" ] || continue
  pid=$(cat "$dir/$name.pid")
  # The leader of a process group of its own (setsid): the group goes with it.
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || continue
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  rm -f "$dir/$name.pid"
done
# The RPC helpers smbd starts on demand (samba-dcerpcd and its workers) leave
# smbd's process group; they are known by this server's configuration file.
for cmdline in $(grep -laF -- "--configfile=$dir/smb.conf" /proc/[0-9]*/cmdline 2>/dev/null); do
  pid=${cmdline#/proc/}
  kill -TERM "${pid%/cmdline}" 2>/dev/null || true
done
exit 0
