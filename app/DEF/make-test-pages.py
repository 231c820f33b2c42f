#!/usr/bin/env python3
"""Writes the test pages _TEST.TXT (portrait) and _TESTU.TXT (landscape) in
code page 852, and the picture ../bmp/zorv.bmp they show. Run it after
changing the texts below; the generated files are committed."""
import os
import struct

A, B, D, E, F, FF, Q, S, T, U, W = "\x01", "\x02", "\x04", "\x05", "\x06", "\x0c", "\x11", "\x13", "\x14", "\x15", "\x17"

def table(widths, rows, style="single"):
    h, v, tl, tm, tr, ml, mm, mr, bl, bm, br = (
        "─│┌┬┐├┼┤└┴┘" if style == "single" else "═║╔╦╗╠╬╣╚╩╝")
    line = lambda l, m, r: l + m.join(h * w for w in widths) + r
    out = [line(tl, tm, tr)]
    for i, row in enumerate(rows):
        cells = [(" " + c).ljust(w) if j == 0 else (c + " ").rjust(w) for j, (c, w) in enumerate(zip(row, widths))]
        out.append(v + v.join(cells) + v)
        if i == 0:
            out.append(line(ml, mm, mr))
    out.append(line(bl, bm, br))
    return out

ITEMS = [("Položka", "Množstvo", "Cena EUR"),
         ("Papier A4, 80 g", "5 bal.", "17,50"),
         ("Tonér čierny", "1 ks", "64,90"),
         ("Obálky C5", "100 ks", "6,20")]

def portrait():
    lines = [
        ".Tento riadok začína bodkou: je to komentár a netlačí sa.",
        F + "zorv.bmp,14,4" + F + "              " + Q + "ZorvPrinter" + Q,
        "              Skúšobná strana tlačiarne - na výšku",
        "              Kódová stránka 852 (DOS Latin 2)",
        "",
        "Slovenské znaky: áäčďéíĺľňóôŕšťúýž  ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ",
        "Normálne písmo:  0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        A + "Elite (^A):      0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij" + A,
        E + "Condensed (^E):  0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz" + E,
        Q + "Wide (^Q): Veľké písmo" + Q,
        "Štýly: " + B + "tučné (^B)" + B + ", " + D + "tučné (^D)" + D + ", " + W + "kurzíva (^W)" + W
        + ", " + S + "podčiarknuté (^S)" + S + ", " + B + W + S + "všetko naraz" + S + W + B,
        "",
        T + "Husté riadkovanie (^T): prvý riadok",
        "Husté riadkovanie: druhý riadok",
        "Husté riadkovanie: tretí riadok" + T,
        "Normálne riadkovanie: ďalší riadok",
        "",
        "Tabuľka s jednoduchým rámčekom:",
    ]
    lines += table([18, 11, 10], ITEMS)
    lines += ["", "Tabuľka s dvojitým rámčekom v písme Condensed:"]
    lines += [E + l + E for l in table([18, 11, 10], ITEMS, "double")]
    lines += ["", "Posun papiera (FF) nasleduje: zvyšok je na druhej strane."
              , FF + "Strana 2 - text po posune papiera (form feed).",
              "Koniec skúšobnej strany. Ďakujeme, že používate ZorvPrinter."]
    return lines

def landscape():
    wide = [20, 12, 12, 12, 12, 17]
    rows = [("Mesiac", "Tržby EUR", "Náklady", "Zisk EUR", "Zmena %", "Poznámka")]
    data = [("Január", "12 400,00", "9 870,50", "2 529,50", "+3,1", "zima"),
            ("Február", "11 950,20", "9 410,00", "2 540,20", "+0,4", "-"),
            ("Marec", "14 020,80", "10 115,30", "3 905,50", "+53,7", "jarný výpredaj")]
    rows += data
    lines = [
        U + F + "zorv.bmp,14,4" + F + "              " + Q + "ZorvPrinter" + Q,
        "              Skúšobná strana tlačiarne - na šírku (^U ako prvý bajt)",
        "",
        "",
        "Slovenské znaky: áäčďéíĺľňóôŕšťúýž  ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ",
        E + "Condensed (^E) na celú šírku: " + "0123456789" * 12 + E,
        A + "Elite (^A): " + "ABCDEFGHIJ" * 9 + A,
        "",
    ]
    lines += table(wide, rows)
    lines += ["", T + "Husté riadkovanie (^T) pre dlhé zostavy:"]
    lines += ["  %2d. riadok hustej zostavy - čísla: %s" % (i, " ".join(str(i * k) for k in range(1, 10)))
              for i in range(1, 7)]
    lines[-1] += T
    lines += ["", "Koniec skúšobnej strany na šírku."]
    return lines

def write(name, lines):
    data = ("\r\n".join(lines) + "\r\n").encode("cp852")
    with open(name, "wb") as f:
        f.write(data)

def logo(path, w=168, h=48):
    """A 24-bit BMP at 96 dpi: a dark frame with a printer-like shape."""
    px = [[(255, 255, 255)] * w for _ in range(h)]
    def rect(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(h, y1)):
            for x in range(max(0, x0), min(w, x1)):
                px[y][x] = c
    navy, teal, grey = (40, 50, 110), (0, 140, 150), (200, 200, 200)
    rect(0, 0, w, h, navy)
    rect(3, 3, w - 3, h - 3, (255, 255, 255))
    rect(12, 10, 52, 30, teal)        # printer body
    rect(20, 4, 44, 12, grey)         # paper in
    rect(20, 26, 44, 42, (250, 250, 250))  # paper out
    for y in (30, 34, 38):
        rect(23, y, 41, y + 1, navy)  # printed lines
    for i, x in enumerate(range(62, 158, 24)):  # four bars, growing
        rect(x, 36 - 6 * i, x + 16, 40, navy if i % 2 else teal)
    row = (w * 3 + 3) & ~3
    pixels = b"".join(bytes(c for p in line for c in (p[2], p[1], p[0])).ljust(row, b"\0") for line in reversed(px))
    ppm = 3780  # 96 dpi
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), ppm, ppm, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)

here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "_TEST.TXT"), portrait())
write(os.path.join(here, "_TESTU.TXT"), landscape())
logo(os.path.join(here, "..", "bmp", "zorv.bmp"))
