#!/usr/bin/env python3
"""Writes the reference tables of code pages 852, 437 and 1250 used by the
conversion tests: one line per byte, "XX UUUU" (byte, Unicode code point in
hex). They come from Python's codecs, built from the Unicode consortium's
vendor mapping files; the program itself decodes through iconv, so the two
are independent."""
import sys

for cp in ("cp852", "cp437", "cp1250"):
    with open(f"{cp}.txt", "w") as out:
        out.write(f"# {cp} from Python {sys.version.split()[0]} codecs: byte code point\n")
        for b in range(256):
            try:
                out.write(f"{b:02X} {ord(bytes([b]).decode(cp)):04X}\n")
            except UnicodeDecodeError:
                pass  # a byte the code page leaves undefined
