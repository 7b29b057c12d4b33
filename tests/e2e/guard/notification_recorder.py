"""A notification service for the tests: owns org.freedesktop.Notifications
on the session bus it is started on and appends each Notify call, as one
JSON object a line, to the file named by its one argument, with the moment it came ("at", the
monotonic clock the guard counts with). It shows nothing. With --click KEY it
stands for a user who clicks: a notification that offers the action KEY gets
its ActionInvoked signal at once, as a real service sends it on a click.

Usage: notification_recorder.py RECORD_FILE [--click KEY]
"""
import argparse
import json
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Recorder(dbus.service.Object):
    def __init__(self, bus, record, click):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.click = click
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces_id, icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        call = {"app": str(app), "replaces_id": int(replaces_id), "icon": str(icon), "summary": str(summary),
                "body": str(body), "urgency": int(hints["urgency"]) if "urgency" in hints else None,
                "expire_timeout": int(expire_timeout), "id": self.last_id,
                "actions": [str(word) for word in actions], "at": time.clock_gettime(time.CLOCK_MONOTONIC)}
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(json.dumps(call, ensure_ascii=False) + "\n")
        # Keys and their words alternate; the click comes after the reply.
        if self.click and self.click in [str(key) for key in actions[0::2]]:
            clicked = self.last_id
            GLib.idle_add(lambda: self.ActionInvoked(clicked, self.click) and False)
        return self.last_id

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["daylimit-test-recorder", "daylimit", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--click")
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    recorder = Recorder(bus, arguments.record, arguments.click)
    open(arguments.record + ".ready", "w").close()
    GLib.MainLoop().run()
    del name, recorder


if __name__ == "__main__":
    main()
