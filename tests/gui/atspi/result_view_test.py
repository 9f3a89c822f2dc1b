#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop program driven the way a screen reader drives it: over the accessibility bus.

Started by run.sh inside a private session bus with an X screen. Every widget is found by its
accessible name, every change is made through AT-SPI actions, editable text or the pointer
clicks the bus synthesizes, and every check reads what the bus reports.
Usage: result_view_test.py PELLORIN_GUI IMAGE
"""
import os
import subprocess
import sys
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

SKIP = 77
failures = []


class Failed(Exception):
    pass


def wait_for(what, probe, timeout=20.0):
    """Polls probe() until it returns something true; raises Failed naming `what`."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = probe()
            if last:
                return last
        except Exception as e:  # an object that went away while it was read
            last = e
        time.sleep(0.2)
    raise Failed("timed out waiting for %s (last: %r)" % (what, last))


def check(ok, text):
    if not ok:
        raise Failed(text)


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def actions(acc):
    try:
        a = acc.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def act(acc, name):
    a = acc.queryAction()
    for i in range(a.nActions):
        if a.getName(i) == name:
            a.doAction(i)
            return
    raise Failed("%s %r has no %s action (it has %s)" % (acc.getRoleName(), acc.name, name,
                                                          actions(acc)))


def click(acc):
    """Clicks a button through the bus's pointer synthesis. An AT-SPI action that opens a
    modal dialog returns only once that dialog is closed, and until then the program answers
    nothing else over the bus; a click returns at once."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check(box.width > 0 and box.height > 0, "%r is not on the screen" % acc.name)
    Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]

# Views and lists are not searched through: their items are read as their children.
LEAVES = {"table", "tree", "tree table", "list", "combo box"}

def descendants(root):
    """Every widget below `root`, skipping objects that went away while they were read."""
    pending = [root]
    while pending:
        acc = pending.pop()
        if acc is None:
            continue
        if acc is not root:
            yield acc
        try:
            if acc is root or acc.getRoleName() not in LEAVES:
                pending.extend(reversed(children(acc)))
        except Exception:
            continue

def all_named(root, name, role=None):
    return [a for a in descendants(root)
            if a.name == name and (role is None or a.getRoleName() == role)]

def named(root, name, role=None):
    """The first widget called `name` (of `role`) below `root`, or None."""
    for a in descendants(root):
        if a.name == name and (role is None or a.getRoleName() == role):
            return a
    return None

def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "Pellorin":
            return app
    return None

def window(title, role="dialog", timeout=20.0):
    return wait_for("the window %r" % title, lambda: named(program(), title, role),
                    timeout=timeout)

def described(root, name, role="label"):
    """The description of the widget called `name` (a value label's text)."""
    found = named(root, name, role)
    return found.description if found is not None else None

def cell(view, name):
    """The cell of `view` whose text is `name`."""
    for c in children(view):
        if c is not None and c.name == name:
            return c
    return None

def mark(acc):
    """checked, partial or unchecked, as the bus reports it."""
    s = states(acc)
    if "indeterminate" in s:
        return "partial"
    return "checked" if "checked" in s else "unchecked"

def marks(view, names):
    return {n: mark(cell(view, n)) for n in names}

def expect_marks(view, wanted, what):
    wait_for("%s: %s" % (what, wanted), lambda: marks(view, wanted) == wanted, timeout=5)

# ---- the cases ------------------------------------------------------------------------------

def deep_search_file_system_choice(main):
    """Deep Search's file-system list: read by its name, set through one of its entries."""
    act(named(main, "Deep", "push button"), "Press")
    dialog = window("Deep Search")
    choice = wait_for("the file-system choice",
                      lambda: named(dialog, "File system to search for", "combo box"))
    check(choice.description == "Select file system type",
          "the choice starts on its prompt, got %r" % choice.description)
    entries = children(choice)
    check([e.name for e in entries][:5] == ["FAT16", "FAT32", "NTFS", "FAT12", "exFAT"],
          "file-system entries: %s" % [e.name for e in entries])
    fat32 = entries[1]
    act(fat32, "Press")
    wait_for("FAT32 as the choice", lambda: choice.description == "FAT32")
    check("selected" in states(fat32), "the chosen entry is not selected")
    check(all("selected" not in states(e) for e in entries if e.name != "FAT32"),
          "another entry is still selected")
    return dialog


def create_disk_image(dialog):
    """"Create Disk Image" for the selected card: the image file typed, the run started and
    its counters, map and outcome read from the bus; the image is then listed to search."""
    card = os.environ["PELLORIN_ATSPI_CARD"]
    copy = os.path.join(os.environ.get("PELLORIN_ATSPI_WORK", "/tmp"), "copy.img")
    click(named(dialog, "Create Disk Image", "push button"))
    imaging = window("Create Disk Image")
    field = wait_for("the image file field", lambda: named(imaging, "Image file", "text"))
    field.queryEditableText().setTextContents(copy)
    start = named(imaging, "Start imaging", "push button")
    stop = named(imaging, "Stop imaging", "push button")
    check("enabled" not in states(stop), "Stop is offered before a run")
    click(start)
    outcome = wait_for("the imaging outcome",
                       lambda: (lambda d: d if d and "Every sector was read" in d else None)(
                           described(imaging, "Imaging result")), timeout=60)
    check("rescued" in outcome, "outcome: %r" % outcome)
    rescued = described(imaging, "Rescued")
    check(rescued and rescued.endswith("(100.0%)"), "rescued read as %r" % rescued)
    left = described(imaging, "Still to try")
    check(left and left.endswith("(0.0%)"), "still to try read as %r" % left)
    strip = named(imaging, "Map of the medium")
    check(strip is not None and "Rescued" in strip.description,
          "the map strip reads %r" % (strip.description if strip else None))
    wait_for("Start offered again", lambda: "enabled" in states(start), timeout=5)
    check("enabled" not in states(stop), "Stop is still offered after the run")
    # The card's partition was selected, so the image is that partition: the card's bytes
    # from a sector where its boot sector lies.
    with open(card, "rb") as a, open(copy, "rb") as b:
        whole, data = a.read(), b.read()
    check(len(data) > 0 and len(data) <= len(whole), "an image of %d bytes" % len(data))
    check(any(whole[o:o + len(data)] == data
              for o in range(0, len(whole) - len(data) + 1, 512)
              if whole[o:o + 512] == data[:512]),
          "the image of %d bytes is not the card's bytes from any sector" % len(data))
    check(os.path.exists(copy + ".map"), "no map beside the image")
    click(named(imaging, "Close", "push button"))
    wait_for("the imaging dialog closed",
             lambda: named(program(), "Create Disk Image", "dialog") is None)
    # The image is listed under Disk Images and chosen: the search runs from it.
    drives = named(dialog, "Drives", "tree")
    wait_for("the image in the drive tree",
             lambda: [c for c in children(drives) if c is not None and "copy.img" in c.name])


def start_search(dialog):
    act(named(dialog, "Next", "push button"), "Press")


def search_summary(dialog):
    """The finished search's summary is read from the bus, not only painted."""
    summary = wait_for(
        "the Deep Search summary",
        lambda: [l for l in all_named(dialog, "Search result", "label")
                 if "FAT32 file system" in l.description],
        timeout=120)
    check("folders" in summary[0].description, "summary: %r" % summary[0].description)


def result_marks(dialog):
    """Check marks of the folder tree and the file list, toggled and read over the bus."""
    tree = wait_for("the folder tree", timeout=120, probe=
                    lambda: (lambda t: t if t and cell(t, "DCIM") else None)(
                        named(dialog, "Recovered folders", "tree")))
    files = wait_for("the file list",
                     lambda: (lambda t: t if t and cell(t, "README.TXT") else None)(
                         named(dialog, "Recovered files and folders", "table")))
    folders = ["Root", "DCIM", "PXT_Miscellaneous"]
    expect_marks(tree, dict.fromkeys(folders, "unchecked"), "nothing checked at first")
    for name in folders:
        check("Toggle" in actions(cell(tree, name)), "tree item %s cannot be toggled" % name)
    # Only the name column carries a mark.
    check("Toggle" in actions(cell(files, "README.TXT")), "README.TXT cannot be toggled")
    check("Toggle" not in actions(cell(files, "Text file")), "the Type column has a mark")

    act(cell(tree, "DCIM"), "Toggle")
    expect_marks(tree, {"Root": "partial", "DCIM": "checked", "PXT_Miscellaneous": "unchecked"},
                 "a checked folder leaves Root partly checked")
    expect_marks(files, {"DCIM": "checked", "README.TXT": "unchecked"},
                 "the list shows the folder's mark")

    act(cell(tree, "DCIM"), "Toggle")
    act(cell(files, "README.TXT"), "Toggle")
    expect_marks(files, {"README.TXT": "checked", "DCIM": "unchecked"}, "a file checked alone")
    expect_marks(tree, {"Root": "partial", "DCIM": "unchecked"},
                 "a file picked in the list leaves its folder partly checked")

    act(cell(tree, "Root"), "Toggle")
    expect_marks(tree, dict.fromkeys(folders, "checked"), "Root checks everything")
    expect_marks(files, {"README.TXT": "checked", "DCIM": "checked"}, "Root's files follow")
    act(cell(tree, "Root"), "Toggle")
    expect_marks(tree, dict.fromkeys(folders, "unchecked"), "Root unchecks everything")
    expect_marks(files, {"README.TXT": "unchecked", "DCIM": "unchecked"}, "and its files")

    # A folder opened from the tree shows its own rows; a mark given there reaches the tree.
    act(cell(tree, "DCIM"), "SetFocus")
    path = named(dialog, "Folder path", "text")
    wait_for("DCIM in the path line",
             lambda: path.queryText().getText(0, -1) == "Root/DCIM")
    wait_for("DCIM's folders in the list", lambda: cell(files, "100CAMRA"))
    act(cell(files, "100CAMRA"), "Toggle")
    expect_marks(tree, {"Root": "partial", "DCIM": "partial"},
                 "a subfolder checked in the list")
    act(cell(files, "100CAMRA"), "Toggle")
    expect_marks(tree, {"Root": "unchecked", "DCIM": "unchecked"}, "and unchecked again")
    return files

def find_result(dialog):
    """Find's outcome is read from the bus, not only painted."""
    field = named(dialog, "Find text", "text")
    result = named(dialog, "Find result", "label")
    check(result is not None, "no Find result label")
    field.queryEditableText().setTextContents("100CAMRA")
    act(named(dialog, "Find", "push button"), "Press")
    wait_for("Find's outcome in its description", lambda: result.description)
    first = result.description
    field.queryEditableText().setTextContents("NO_SUCH_NAME")
    act(named(dialog, "Find", "push button"), "Press")
    wait_for("a new outcome for a name that is not there",
             lambda: result.description and result.description != first)

def choose_destination(folder):
    """The save's advice, then the folder picker given `folder` by its text field."""
    click(named(window("Message"), "Continue...", "push button"))
    picker = window("Select destination folder.", role=None)
    field = wait_for("the picker's folder field",
                     lambda: [t for t in descendants(picker) if t.getRoleName() == "text" and
                              {"editable", "showing"} <= states(t)])
    field[0].queryEditableText().setTextContents(folder)
    click(named(picker, "Choose", "push button"))
    # A folder on the drive of the image is asked about once.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if named(program(), "Saving Files...", "dialog") or \
                named(program(), "Save result", "label"):
            return
        yes = named(program(), "Yes", "push button")
        if yes is not None and "showing" in states(yes):
            click(yes)
            return
        time.sleep(0.2)

def close_save_message():
    """The closing message: its text read from the bus; the folder is not opened."""
    outcome = wait_for("the save's closing message", lambda: named(program(), "Save result",
                                                                    "label"), timeout=60)
    text = outcome.description
    message = window("Message")
    opener = named(message, "Open Containing Folder", "check box")
    if "checked" in states(opener):
        act(opener, "Toggle")
    wait_for("the folder left closed", lambda: "checked" not in states(opener), timeout=5)
    click(named(message, "OK", "push button"))
    wait_for("the message closed", lambda: named(program(), "Save result", "label") is None)
    return text

def save_and_collision(dialog):
    """A save through its dialogs; saved again, the collision question names both files and
    the saving dialog's counters are read while it waits."""
    files = named(dialog, "Recovered files and folders", "table")
    act(cell(named(dialog, "Recovered folders", "tree"), "Root"), "SetFocus")
    readme = wait_for("Root's files in the list", lambda: cell(files, "README.TXT"))
    if mark(readme) != "checked":
        act(readme, "Toggle")
    folder = os.path.join(os.environ.get("PELLORIN_ATSPI_WORK", "/tmp"), "saved")
    os.makedirs(folder, exist_ok=True)

    click(named(dialog, "Save Data", "push button"))
    choose_destination(folder)
    first = close_save_message()
    saved = [os.path.join(r, f) for r, _, fs in os.walk(folder) for f in fs]
    check(any(p.endswith("README.TXT") for p in saved), "nothing saved: %s" % saved)
    check("saved" in first, "the closing message reads %r" % first)

    click(named(dialog, "Save Data", "push button"))
    choose_destination(folder)
    question = window("Replace File Confirmation", timeout=60)
    existing = described(question, "Existing file")
    proposed = described(question, "New file")
    check(existing and "README.TXT" in existing, "existing file read as %r" % existing)
    check(proposed and "README" in proposed, "new file read as %r" % proposed)
    saving = window("Saving Files...")
    check(described(saving, "File name") == "README.TXT",
          "file name read as %r" % described(saving, "File name"))
    check(described(saving, "Total files recovered") == "0 / 1",
          "files counter read as %r" % described(saving, "Total files recovered"))
    click(named(question, "Skip", "push button"))
    close_save_message()

CASES = [deep_search_file_system_choice, create_disk_image, start_search, search_summary,
         result_marks, find_result, save_and_collision]

def main():
    gui, image = sys.argv[1], sys.argv[2]
    work = os.environ.get("PELLORIN_ATSPI_WORK", "/tmp")
    # The accessibility bus is started on demand by the session bus; no bus, nothing to test.
    try:
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"], check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except (subprocess.SubprocessError, OSError) as e:
        print("SKIPPED: the accessibility bus did not start: %s" % e)
        return SKIP
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    env.pop("QT_QPA_PLATFORMTHEME", None)
    log = open(os.path.join(work, "gui.log"), "wb")
    proc = subprocess.Popen([gui, "--image", image], env=env, stdout=log, stderr=log)
    try:
        main_window = wait_for("the program on the accessibility bus",
                               lambda: (lambda p: p and named(p, "Basic", "push button") and p)(
                                   program()), timeout=60)
        dialog = None
        for case in CASES:
            try:
                if case is deep_search_file_system_choice:
                    dialog = case(main_window)
                else:
                    check(dialog is not None, "no search dialog to work on")
                    case(dialog)
                print("PASS %s" % case.__name__)
            except Failed as e:
                failures.append(case.__name__)
                print("FAIL %s: %s" % (case.__name__, e))
                print("  windows: %s" % [(w.getRoleName(), w.name) for w in children(program())
                                         if w is not None])
            except Exception as e:  # a broken call over the bus is a failure of that case
                failures.append(case.__name__)
                print("FAIL %s: %s: %s" % (case.__name__, type(e).__name__, e))
                traceback.print_exc(limit=3)
        if proc.poll() is not None:
            failures.append("program")
            print("FAIL the program ended during the test (exit %s)" % proc.returncode)
    except Failed as e:
        failures.append("start")
        print("FAIL start: %s" % e)
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        log.close()
    if failures:
        with open(os.path.join(work, "gui.log"), errors="replace") as f:
            tail = f.read()[-3000:]
        if tail.strip():
            print("--- program output ---\n" + tail)
    return 1 if failures else 0

if __name__ == "__main__":
    Atspi.set_timeout(10000, -1)
    sys.exit(main())
