#!/usr/bin/python3
"""Walks one application's windows on the accessibility bus (AT-SPI) as a screen reader does and
prints each control that is shown with its role and name. Exit status: 0 when every control has a
name, 1 when some have none, 2 when the application did not show up.

    atspi_walk.py APPLICATION_NAME MIN_CONTROLS [SECONDS [OPEN...]]

Each OPEN names a menu item or button of the main window that opens a dialog: it is pressed, the
dialog is walked too and then closed with its Cancel (or Close, or OK) button.
"""
import subprocess
import sys
import time

import pyatspi

# Roles read through what they hold or as their contents: containers, plain text, pictures and
# the items of lists and tables. Everything else is a control that needs a name of its own.
NO_NAME_OF_ITS_OWN = {
    "panel", "filler", "label", "static", "image", "icon", "table cell", "table row", "list item",
    "tree item", "scroll bar", "separator", "section", "paragraph", "layered pane", "grouping",
    "redundant object", "unknown", "viewport", "menu", "tool tip", "row header",
}
ITEMS = {"table cell", "table row", "list item", "tree item", "row header"}


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def controls(node, depth=0, out=None):
    """The shown controls below `node`: (depth, role, name) in the order of the tree."""
    if out is None:
        out = []
    if node is None or depth > 40:
        return out
    role = node.getRoleName()
    if depth > 0 and not showing(node):
        return out
    if role not in NO_NAME_OF_ITS_OWN:
        out.append((depth, role, (node.name or "").strip()))
    if role in ITEMS:
        return out
    # The rows of a long list read alike; a screen reader reads the first ones first.
    count = node.childCount
    for i in range(min(count, 60)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        controls(child, depth + 1, out)
    return out


def find_application(name, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and (app.name or "").lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def find(node, roles, label, path=()):
    """The index path (from `node`) of the first shown node of one of `roles` named `label`."""
    if node is None or len(path) > 40 or (path and not showing(node)):
        return None
    if node.getRoleName() in roles and (node.name or "").strip() == label:
        return path
    for i in range(node.childCount):
        try:
            hit = find(node.getChildAtIndex(i), roles, label, path + (i,))
        except Exception:
            hit = None
        if hit is not None:
            return hit
    return None


def at(node, path):
    for i in path:
        node = node.getChildAtIndex(i)
    return node


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "activate", "trigger"):
            return actions.doAction(i)
    return actions.doAction(0)


def press_apart(name, window, path):
    """Presses from a process of its own: a button that opens a modal dialog answers the press
    only once the dialog is closed again."""
    return subprocess.Popen([sys.executable, __file__, "--press", name, str(window)] +
                            [str(i) for i in path])


def settled(node, least, deadline):
    """The controls of `node` once it shows at least `least` and the same ones twice in a row."""
    found, last = [], None
    while time.time() < deadline:
        found = controls(node)
        if len(found) >= least and found == last:
            break
        last = found
        time.sleep(0.5)
    return found


def report(title, found):
    unnamed = 0
    for depth, role, label in found:
        mark = "" if label else "   <- no name"
        unnamed += 0 if label else 1
        print(f"{'  ' * depth}{role} \"{label}\"{mark}")
    print(f"{title}: {len(found)} controls shown, {unnamed} without a name")
    return unnamed


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def main():
    name, least = sys.argv[1], int(sys.argv[2])
    deadline = time.time() + (float(sys.argv[3]) if len(sys.argv) > 3 else 60)
    app = find_application(name, deadline)
    if app is None:
        print(f"{name}: not on the accessibility bus")
        return 2
    found = settled(app, least, deadline)
    unnamed = report(name, found)
    if len(found) < least:
        print(f"{name}: fewer controls than the {least} expected; the window did not show whole")
        return 2
    main_window = windows(app)[0]
    pressing = []
    for opener in sys.argv[4:]:
        path = find(main_window, ("menu item", "push button"), opener)
        if path is None:
            print(f"{name}: no \"{opener}\" to open a dialog with")
            return 2
        before = len(windows(app))
        pressing.append(press_apart(name, 0, path))
        dialog = None
        while time.time() < deadline and dialog is None:
            shown = windows(app)
            if len(shown) > before:
                dialog = shown[-1]
            else:
                time.sleep(0.2)
        if dialog is None:
            print(f"{name}: \"{opener}\" opened no window")
            return 2
        print()
        unnamed += report(f"{name}, {opener}", settled(dialog, 2, deadline))
        for close in ("Cancel", "Close", "OK", "Ok"):
            button = find(dialog, ("push button",), close)
            if button is not None:
                press(at(dialog, button))
                break
    for p in pressing:
        try:
            p.wait(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            p.kill()
    return 1 if unnamed else 0


if __name__ == "__main__":
    if sys.argv[1] == "--press":
        app = find_application(sys.argv[2], time.time() + 10)
        press(at(app, [int(i) for i in sys.argv[3:]]))
        sys.exit(0)
    sys.exit(main())
