#!/usr/bin/python3
"""Reads the program's windows as a screen reader does, through AT-SPI.

Run on a D-Bus session (dbus-run-session) with DISPLAY naming an X server
with a window manager:

    read_windows.py preview PROGRAM JOB OUT   a preview job: its window, Tab,
                                              a page key, a failed save's message
    read_windows.py print PROGRAM JOB OUT     a print job: its progress window
                                              and every event it sends

Writes what it read to OUT as one JSON object; the test judges it. Every wait is
bounded by what it waits for and ends the script with status 2 when that
never comes.
"""
import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TITLES = {  # the windows' captions by language
    "preview": {"en": "Print Preview", "zh": "打印预览"},
    "save": {"en": "Save as PDF", "zh": "另存为 PDF"},
}
LANGUAGE = "zh" if os.environ.get("LANG", "").startswith("zh") else "en"
WAIT_S = 60

events = []  # (type, source role, source name) of every event received


def role(acc):
    """The object's role as "push button", "progress bar": pyatspi's name for
    the role number, the same whichever AT-SPI library reads it (at-spi2-core
    2.56 calls a push button "button" in getRoleName() and its own enum)."""
    return str(pyatspi.Role(int(acc.getRole()))).removeprefix("ROLE_").replace("_", " ").lower()


def on_event(event):
    try:
        source = event.source
        events.append((event.type, role(source), source.name or ""))
    except Exception:  # the source went away meanwhile
        events.append((event.type, "", ""))


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait(what, condition, seconds=WAIT_S):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        pump(0.1)
    print("read_windows.py: no " + what, file=sys.stderr)
    sys.exit(2)


def wait_quiet(quiet=0.5, seconds=WAIT_S):
    """Until no event has come for `quiet` seconds."""
    end = time.monotonic() + seconds
    count = -1
    while time.monotonic() < end and count != len(events):
        count = len(events)
        pump(quiet)


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=20)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "5", text], check=True, timeout=60)


def window(title):
    """The program's top-level window named `title`, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            for top in app or []:
                if top is not None and top.name == title and top.getState().contains(pyatspi.STATE_SHOWING):
                    return top
        except Exception:  # gone while asked: a window that closes as it is read
            continue
    return None


def read(acc, path=""):
    """The object and everything under it, one dict each."""
    states = acc.getState()
    node = {
        "path": path,
        "role": role(acc),
        "name": acc.name or "",
        "description": acc.description or "",
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "labelledBy": [],
        "keys": "",
    }
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            node["labelledBy"] += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    try:
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() == "press":
                node["keys"] = action.getKeyBinding(i)
    except NotImplementedError:
        pass
    try:
        value = acc.queryValue()
        node["value"] = [value.currentValue, value.maximumValue]
    except NotImplementedError:
        pass
    nodes = [node]
    for i, child in enumerate(acc):
        if child is not None:
            nodes += read(child, path + "/" + str(i))
    return nodes


def focused(top):
    """(role, name) of the object that has the focus in `top`."""
    for node_acc in walk(top):
        if node_acc.getState().contains(pyatspi.STATE_FOCUSED):
            return (role(node_acc), node_acc.name or "")
    return None


def walk(acc):
    """`acc` and what shows under it. A hidden object's children are passed
    over, as a screen reader passes them: the zoom field's closed list still
    has its current item focused (Qt 6.8 says so), and that is not where
    the focus is."""
    yield acc
    for child in acc:
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            yield from walk(child)


def preview(program, job):
    result = {}
    run = subprocess.Popen([program, job])
    frame = wait("preview window", lambda: window(TITLES["preview"][LANGUAGE]))
    view = wait("page shown", lambda: next((a for a in walk(frame) if (a.name or "").startswith(("Page 1 ", "第 1 页"))), None))
    wait_quiet()
    result["preview"] = read(frame)

    # Tab from the page area round to it again.
    tabs = []
    start = wait("focus", lambda: focused(frame))
    for _ in range(40):
        before = focused(frame)
        key("Tab")
        now = wait("focus moved", lambda: (lambda f: f if f and f != before else None)(focused(frame)), 10)
        tabs.append(list(now))
        if now == start:
            break
    result["tabs"] = tabs

    # One page down: which page is said, and what each object sent for it.
    wait_quiet()
    del events[:]
    first = view.name
    key("Next")
    wait("next page", lambda: view.name != first)
    wait_quiet()
    result["pages"] = [first, view.name]
    result["pageText"] = view.description
    result["keyEvents"] = [list(e) for e in events]

    # A save that fails: its message, and the events meanwhile.
    key("ctrl+s")
    wait("save dialog", lambda: window(TITLES["save"][LANGUAGE]))
    wait_quiet()
    key("ctrl+a")
    type_text(os.path.join(os.path.dirname(job), "missing", "statement.pdf"))
    key("Return")
    message = wait("message", lambda: window("Orvane"))
    wait_quiet()
    result["message"] = read(message)
    # Files come and go in the folder the save dialog showed, as they do in
    # a busy folder: a dialog left behind the message would tell of each.
    del events[:]
    for i in range(10):
        with open(os.path.join(os.path.dirname(job), "other-%d.pdf" % i), "w") as other:
            other.write("other")
        pump(0.2)
    result["messageEvents"] = [list(e) for e in events]
    key("Return")
    wait("message gone", lambda: window("Orvane") is None)
    key("Escape")
    result["status"] = run.wait(WAIT_S)
    return result


def print_job(program, job):
    result = {"progress": None, "bar": []}
    run = subprocess.Popen([program, job])
    while run.poll() is None:
        pump(0.1)
        if result["progress"] is None:
            progress = window("Orvane")
            try:
                result["progress"] = read(progress) if progress is not None else None
            except Exception:  # the print ended as it was read: read what comes next
                pass
    result["status"] = run.returncode
    result["events"] = [list(e) for e in events]
    return result


def main():
    scenario, program, job, out = sys.argv[1:5]
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    pyatspi.Registry.registerEventListener(on_event, "object", "window")
    result = preview(program, job) if scenario == "preview" else print_job(program, job)
    with open(out, "w", encoding="utf-8") as file:
        json.dump(result, file, ensure_ascii=False)


main()
