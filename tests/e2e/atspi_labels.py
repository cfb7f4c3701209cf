#!/usr/bin/python3
"""Prints, as JSON, the text of every label and text entry that one process shows to assistive technology, with
whether it is showing: [{"role", "name", "text", "showing"}]. Run with Debian's python3 (pyatspi) on the test
bed's session bus: atspi_labels.py PID."""
import json
import sys

import pyatspi

ROLES = {pyatspi.ROLE_LABEL: "label", pyatspi.ROLE_ENTRY: "entry", pyatspi.ROLE_TEXT: "text"}
# The page's own tree lives in the web process.
SKIP = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME}


def text_of(accessible):
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return accessible.name


def walk(app):
    found = []
    pending = [(app, 0)]
    while pending:
        accessible, depth = pending.pop()
        try:
            role = accessible.getRole()
            if depth > 0 and role in ROLES:
                found.append({"role": ROLES[role], "name": accessible.name, "text": text_of(accessible),
                              "showing": accessible.getState().contains(pyatspi.STATE_SHOWING)})
            children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
        except Exception:  # a widget that went while we looked
            continue
        for child in children:
            try:
                if child is not None and child.getRole() not in SKIP and depth < 40:
                    pending.append((child, depth + 1))
            except Exception:
                continue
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
