"""Prints the texts of the message boxes a GTK program has open, as the
accessibility bus reports them: a JSON list with one string per box, its
labels' texts joined by new lines.

Usage: atspi_boxes.py PID. Runs under the system's Python, which has the
GObject bindings for AT-SPI (python3-gi, gir1.2-atspi-2.0); the program and
this reader must share DBUS_SESSION_BUS_ADDRESS.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BOX_ROLES = (Atspi.Role.ALERT, Atspi.Role.DIALOG)


def label_texts(node):
    if node.get_role() == Atspi.Role.LABEL and node.get_name():
        yield node.get_name()
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from label_texts(child)


def open_boxes(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_process_id() != pid:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if (window is not None and window.get_role() in BOX_ROLES
                    and window.get_state_set().contains(Atspi.StateType.SHOWING)):
                yield "\n".join(label_texts(window))


def main():
    print(json.dumps(list(open_boxes(int(sys.argv[1]))), ensure_ascii=False))


if __name__ == "__main__":
    main()
