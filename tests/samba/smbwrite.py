#!/usr/bin/python3
# A client of a share that writes one report through libsmbclient as a DOS
# application on a mapped drive does: it creates the file, may hold it at
# 0 bytes for a while (DOSBox keeps what DOS writes in its own buffer), then
# writes it in pieces with pauses and closes it only at the end.
# Usage: smbwrite.py URL USER PASSWORD DATA PIECES PAUSE_MS [HOLD_EMPTY_MS]
#   URL   smb://127.0.0.1:PORT/SHARE/NAME
#   DATA  a local file with the report's bytes
# Prints "open" when the file is created, "piece N" after each piece and
# "closed EPOCH_MS" (this machine's clock) right after the close.
import os
import smbc
import sys
import time


def main():
    url, user, password, data, pieces, pause_ms = sys.argv[1:7]
    hold_ms = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    pieces, pause = int(pieces), int(pause_ms) / 1000.0
    with open(data, "rb") as f:
        report = f.read()
    context = smbc.Context(auth_fn=lambda server, share, workgroup, u, p: ("ZTEST", user, password))
    remote = context.open(url, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o664)
    print("open", flush=True)
    time.sleep(hold_ms / 1000.0)
    size = (len(report) + pieces - 1) // pieces if pieces > 0 else len(report)
    for n in range(pieces):
        if n > 0:
            time.sleep(pause)
        remote.write(report[n * size:(n + 1) * size])
        print("piece", n + 1, flush=True)
    remote.close()
    print("closed", int(time.time() * 1000), flush=True)


if __name__ == "__main__":
    main()
