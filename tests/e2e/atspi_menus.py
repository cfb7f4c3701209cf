#!/usr/bin/python3
"""Prints, as JSON, every menu bar, menu and menu item that one process shows to assistive technology: its name,
role, path of names from the menu bar down, states and place on the screen. Run with Debian's python3 (pyatspi)
on the test bed's session bus: atspi_menus.py PID."""
import json
import sys

import pyatspi

ROLES = {
    pyatspi.ROLE_MENU_BAR: "menu bar",
    pyatspi.ROLE_MENU: "menu",
    pyatspi.ROLE_POPUP_MENU: "popup menu",
    pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_CHECK_MENU_ITEM: "check menu item",
    pyatspi.ROLE_SEPARATOR: "separator",
}
# The page's own tree lives in the web process; menus never do.
SKIP = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME}


def record(accessible, path):
    states = accessible.getState()
    try:
        x, y, w, h = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        x = y = w = h = -1
    return {
        "name": accessible.name,
        "role": ROLES[accessible.getRole()],
        "path": path,
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "sensitive": states.contains(pyatspi.STATE_SENSITIVE),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "extents": [x, y, w, h],
    }


def walk(app):
    """Depth first, children in their order."""
    found = []
    pending = [(app, [], 0)]
    while pending:
        accessible, path, depth = pending.pop()
        if depth > 0:
            try:
                role = accessible.getRole()
                if role in ROLES:
                    path = path + [accessible.name]
                    found.append(record(accessible, path))
            except Exception:  # a widget that went while we looked
                continue
        try:
            children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
        except Exception:
            continue
        for child in reversed(children):
            try:
                if child is None or child.getRole() in SKIP or depth > 40:
                    continue
            except Exception:
                continue
            pending.append((child, path, depth + 1))
    return found


def main():
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        print(json.dumps(walk(app)))
        return 0
    print(json.dumps(None))
    return 0


if __name__ == "__main__":
    sys.exit(main())
