#!/usr/bin/python3
"""Reads the running ZorvPrinter through AT-SPI, as a screen reader does, and
checks what a person who cannot see the screen would be told: every control of
the main window has a name, the status bar's panels read their text, and the
about box is a standard message whose text can be read and whose button can be
pressed. Exits 1 with the reasons when something is missing.
Usage: accessibility.py REPORT_CAPTION_PART"""
import subprocess
import sys
import time

import pyatspi

CONTROL_ROLES = {"push button", "text", "combo box", "scroll bar"}


def find_app(timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "ZorvPrinter":
                return app
        time.sleep(0.3)
    return None


def walk(node, visit):
    visit(node)
    for child in node:
        if child is not None:
            walk(child, visit)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


def click(node):
    """Clicks the middle of a control where the bus says it is. (Its action
    would not return while the modal box it opens runs.)"""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def frames(app):
    return [f for f in app if f is not None and f.getRoleName() in ("frame", "dialog", "alert")]


def main():
    caption_part = sys.argv[1]
    problems = []
    app = find_app()
    if app is None:
        print("ZorvPrinter is not on the accessibility bus")
        return 1

    deadline = time.time() + 20
    window = None
    while time.time() < deadline and window is None:
        window = next((f for f in frames(app) if caption_part in f.name), None)
        time.sleep(0.3)
    if window is None:
        print("no window names the report: %s" % [f.name for f in frames(app)])
        return 1

    nodes = []
    walk(window, nodes.append)
    controls = [n for n in nodes if n.getRoleName() in CONTROL_ROLES]
    if len(controls) < 15:  # 14 buttons, the page fields, the zoom box
        problems.append("only %d controls found" % len(controls))
    for n in controls:
        if not n.name.strip():
            problems.append("a %s without a name (parent %r)" % (n.getRoleName(), n.parent.name))
    buttons = {n.name for n in nodes if n.getRoleName() == "push button"}
    for hint in ("Prvá strana (Home)", "Vytlačiť dokument (F6, Ctrl+P)", "Export do PDF (Ctrl+E)", "O programe..."):
        if hint not in buttons:
            problems.append("no button named %r" % hint)
    status = [n for n in nodes if n.getRoleName() == "status bar"]
    panels = [n.name or text_of(n) for s in status for n in s]
    if "Dokument načítaný..." not in panels or "ZorvPrinter v2.3.0.0" not in panels:
        problems.append("the status bar reads %r" % panels)

    # The about box: pressed like a screen-reader user would, read, closed.
    about = next(n for n in controls if n.name == "O programe...")
    click(about)
    box = None
    deadline = time.time() + 20
    while time.time() < deadline and box is None:
        box = next((f for f in frames(app) if f.getRoleName() in ("dialog", "alert")), None)
        time.sleep(0.3)
    if box is None:
        problems.append("the about box did not appear on the bus")
    else:
        inner = []
        walk(box, inner.append)
        said = " ".join(n.name + " " + text_of(n) for n in inner if n.getRoleName() == "label")
        if "verzia v2.3.0.0" not in said:
            problems.append("the about box reads %r" % said)
        ok = [n for n in inner if n.getRoleName() == "push button"]
        if len(ok) != 1 or not ok[0].name.strip():
            problems.append("the about box's buttons: %r" % [n.name for n in ok])
        elif ok:
            click(ok[0])

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
